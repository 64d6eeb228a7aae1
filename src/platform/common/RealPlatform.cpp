/*
 * Builds the window's Platform from the machine and desktop services, dereferencing the settings
 * store and ports they own.
 */
#include "RealPlatform.h"

namespace vm430 {

Platform WindowPlatform(MachineServices& machine, DesktopServices& desktop) {
    return {machine.clock, desktop.pump,   desktop.sound, *machine.settings, desktop.fileDialog,
            *desktop.ports, machine.random, machine.files, desktop.download};
}

}  // namespace vm430
