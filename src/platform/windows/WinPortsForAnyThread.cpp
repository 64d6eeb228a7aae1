// On Windows the toolkit's ports serve every program: a COM handle needs no event loop of its
// own for the calls the link makes.
#include "QtSerialPorts.h"

namespace vm430 {

std::unique_ptr<SerialPorts> PortsForAnyThread(Clock& clock) {
    return std::make_unique<QtSerialPorts>(clock);
}

}  // namespace vm430
