// The window on Linux opens its ports through Qt SerialPort, as it always has.
#include "QtSerialPorts.h"

namespace vm430 {

std::unique_ptr<SerialPorts> PortsForWindow(Clock& clock) {
    return std::make_unique<QtSerialPorts>(clock);
}

}  // namespace vm430
