#include "Commands.h"
#include "ExitCode.h"
#include "SerialPortNames.h"
#include "SystemFacts.h"

namespace vm430::cli {

namespace {

std::string AccessName(DeviceAccess access) {
    switch (access) {
        case DeviceAccess::Allowed:
            return "allowed";
        case DeviceAccess::Denied:
            return "denied";
        default:
            return "missing";
    }
}

Event PortEvent(const ListedPort& port) {
    Event event = {{"event", "port"}, {"port", port.number}};
    if (port.path.empty()) {
        event["device"] = nullptr;
        event["exists"] = false;
        return event;
    }
    const DeviceAccess access = AccessOf(port.path);
    event["device"] = port.device;
    event["exists"] = access != DeviceAccess::Missing;
    event["access"] = AccessName(access);
    if (access == DeviceAccess::Denied) {
        event["remedy"] = AccessRemedyText(PortAccessRemedy());
    }
    return event;
}

}  // namespace

std::string AccessRemedyText(AccessRemedy remedy) {
    if (remedy == AccessRemedy::CloseOtherProgram) {
        return "close the program that holds the port";
    }
    const std::string user = UserName().empty() ? "$USER" : UserName();
    return "join the dialout group: sudo usermod -aG dialout " + user +
           ", then log out and in again";
}

// Tells each port without opening it where the system can (Linux), so nothing on a line stirs;
// Windows tells who may open a COM port only by opening it.
int RunPorts(Tool& tool) {
    bool usable = false;
    for (const ListedPort& port : SystemComPorts()) {
        const Event event = PortEvent(port);
        usable = usable || event.value("access", std::string()) == "allowed";
        tool.output.Emit(event);
    }
    return usable ? kExitDone : kExitNoModule;
}

}  // namespace vm430::cli
