#include "Commands.h"
#include "ExitCode.h"
#include "PortList.h"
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

Event PortEvent(int port, const std::string& device) {
    Event event = {{"event", "port"}, {"port", port}};
    if (device.empty()) {
        event["device"] = nullptr;
        event["exists"] = false;
        return event;
    }
    const DeviceAccess access = AccessOf(device);
    event["device"] = device;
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

// Tells each port without opening it, so nothing on a line stirs.
int RunPorts(Tool& tool) {
    bool usable = false;
    for (const int port : AllPorts()) {
        const Event event = PortEvent(port, ComPortDevice(port));
        usable = usable || event.value("access", std::string()) == "allowed";
        tool.output.Emit(event);
    }
    return usable ? kExitDone : kExitNoModule;
}

}  // namespace vm430::cli
