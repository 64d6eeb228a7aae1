// COM numbers on Windows name the ports themselves.
#include <windows.h>

#include "SerialPortNames.h"

namespace vm430 {

std::string ComPortDevice(int number) {
    return WindowsComDevice(number);
}

AccessRemedy PortAccessRemedy() {
    return AccessRemedy::CloseOtherProgram;
}

// A COM port can only be told by opening it: one that another program holds is denied.
DeviceAccess AccessOf(const std::string& device) {
    const HANDLE port = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_ACCESS_DENIED ? DeviceAccess::Denied : DeviceAccess::Missing;
    }
    CloseHandle(port);
    return DeviceAccess::Allowed;
}

std::vector<std::string> ConsoleDevices() {
    return {};
}

}  // namespace vm430
