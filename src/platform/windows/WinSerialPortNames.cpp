// COM numbers on Windows name the ports themselves.
#include "SerialPortNames.h"

namespace vm430 {

std::string ComPortDevice(int number) {
    return WindowsComDevice(number);
}

AccessRemedy PortAccessRemedy() {
    return AccessRemedy::CloseOtherProgram;
}

}  // namespace vm430
