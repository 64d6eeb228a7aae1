#pragma once

#include "DfuLibrary.h"
#include "MachineServices.h"
#include "Platform.h"
#include "QtFileDialog.h"
#include "QtMessagePump.h"
#include "SystemSound.h"

namespace vm430 {

// What only the window adds to the machine's services: its event loop, its serial ports, sound,
// the file dialog and the download library.
struct DesktopServices {
    explicit DesktopServices(Clock& clock) : ports(PortsForWindow(clock)), sound(clock) {}

    std::unique_ptr<SerialPorts> ports;
    QtMessagePump pump;
    SystemSound sound;
    QtFileDialog fileDialog;
    DfuLibrary download;
};

// The window's services, made of the two.
Platform WindowPlatform(MachineServices& machine, DesktopServices& desktop);

}  // namespace vm430
