// COM numbers on Linux: a link in the port folder, or else the n-th of the machine's ports.
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QSerialPortInfo>

#include "PortFolder.h"
#include "SerialPortNames.h"

namespace vm430 {

namespace {

std::vector<std::string> MachinePortNames() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
        names.push_back(port.portName().toStdString());
    }
    return names;
}

// The terminals the kernel writes its console to, as "tty0 ttyS0".
std::vector<std::string> ConsoleNames() {
    QFile active(QStringLiteral("/sys/class/tty/console/active"));
    std::vector<std::string> names;
    if (!active.open(QIODevice::ReadOnly)) {
        return names;
    }
    for (const QByteArray& name : active.readAll().simplified().split(' ')) {
        names.push_back(name.toStdString());
    }
    return names;
}

}  // namespace

std::string ComPortDevice(int number) {
    if (number < kFirstComPort || number > kLastComPort) {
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
