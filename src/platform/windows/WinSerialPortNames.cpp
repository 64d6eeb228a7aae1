// COM numbers on Windows name the ports themselves.
#include "SerialPortNames.h"

namespace vm430 {

std::string ComPortDevice(int number) {
    if (number < kFirstComPort || number > kLastComPort) {
        return {};
    }
    return "\\\\.\\COM" + std::to_string(number);
}

std::string PortAccessRemedy() {
    return "A port opens for one program at a time: close the program that holds it.";
}

}  // namespace vm430
