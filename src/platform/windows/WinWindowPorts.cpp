// The window on Windows opens its ports through Windows' own calls, the same as the
// command-line tool and the download library: a COM handle needs no event loop.
#include "WinSerialPorts.h"

namespace vm430 {

std::unique_ptr<SerialPorts> PortsForWindow(Clock& clock) {
    return std::make_unique<WinSerialPorts>(clock);
}

}  // namespace vm430
