// COM numbers on Linux: a link in the port folder, or else the n-th of the machine's ports.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "PortFolder.h"
#include "SerialPortNames.h"

namespace vm430 {

namespace {

constexpr const char* kTtyClass = "/sys/class/tty";

// A serial port the kernel knows as a device of its own. An on-board UART of the 8250 driver
// is registered whether or not the machine has one; its type is 0 when there is none.
bool IsSerialDevice(const std::filesystem::path& entry) {
    std::error_code error;
    if (!std::filesystem::exists(entry / "device", error)) {
        return false;
    }
    std::ifstream type(entry / "type");
    int uart = -1;
    return !(type >> uart) || uart != 0;
}

// Read from sysfs, so that listing the ports opens none of them.
std::vector<std::string> MachinePortNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kTtyClass, error)) {
        if (IsSerialDevice(entry.path())) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// The terminals the kernel writes its console to, as "tty0 ttyS0".
std::vector<std::string> ConsoleNames() {
    std::ifstream active(std::string(kTtyClass) + "/console/active");
    std::vector<std::string> names;
    for (std::string name; active >> name;) {
        names.push_back(name);
    }
    return names;
}

}  // namespace

std::string ComPortDevice(int number) {
    if (number < kFirstComPort) {
        return {};
    }
    if (std::string linked = LinkedDevice(number); !linked.empty()) {
        return linked;
    }
    const std::vector<std::string> ports = OrderSerialPorts(MachinePortNames(), ConsoleNames());
    const auto index = static_cast<size_t>(number - kFirstComPort);
    return index < ports.size() ? "/dev/" + ports[index] : std::string{};
}

std::vector<ListedPort> SystemComPorts() {
    std::vector<ListedPort> ports;
    for (int number = kFirstComPort; number <= kLastComPort; ++number) {
        const std::string device = ComPortDevice(number);
        ports.push_back({number, device, device});
    }
    return ports;
}

DeviceAccess AccessOf(const std::string& device) {
    if (device.empty() || faccessat(AT_FDCWD, device.c_str(), F_OK, AT_EACCESS) != 0) {
        return DeviceAccess::Missing;
    }
    const bool allowed = faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    return allowed ? DeviceAccess::Allowed : DeviceAccess::Denied;
}

// Only real terminals: tty0 and its kind are the screen, not a serial line.
std::vector<std::string> ConsoleDevices() {
    std::vector<std::string> devices;
    for (const std::string& name : ConsoleNames()) {
        if (!name.starts_with("tty") || name.size() < 4 || (name[3] < 'A' || name[3] > 'Z')) {
            continue;
        }
        devices.push_back("/dev/" + name);
    }
    return devices;
}

AccessRemedy PortAccessRemedy() {
    return AccessRemedy::JoinDialoutGroup;
}

}  // namespace vm430
