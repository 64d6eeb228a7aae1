#include "RealPlatform.h"

namespace vm430 {

Platform WindowPlatform(MachineServices& machine, DesktopServices& desktop) {
    return {machine.clock, desktop.pump,   desktop.sound, *machine.settings, desktop.fileDialog,
            machine.ports, machine.random, machine.files, desktop.download};
}

}  // namespace vm430
