// COM numbers on Windows name the ports themselves.
#include "SerialPortNames.h"

namespace vm430 {

std::string ComPortDevice(int number) {
    if (number < kFirstComPort || number > kLastComPort) {
        return {};
    }
    return "\\\\.\\COM" + std::to_string(number);
}

AccessRemedy PortAccessRemedy() {
    return AccessRemedy::CloseOtherProgram;
}

}  // namespace vm430
