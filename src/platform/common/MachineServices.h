#pragma once

#include <memory>

#include "QtFiles.h"
#include "QtSerialPorts.h"
#include "SettingsStore.h"
#include "SteadyClock.h"
#include "SystemRandom.h"

namespace vm430 {

// What any program of ours needs of this machine to reach a module: time, the serial ports,
// the per-machine settings, key material and files.
struct MachineServices {
    MachineServices();
    ~MachineServices();

    SteadyClock clock;
    QtSerialPorts ports{clock};
    std::unique_ptr<SettingsStore> settings;
    SystemRandom random;
    QtFiles files;
};

}  // namespace vm430
