#pragma once

#include <memory>

#include "MachineFiles.h"
#include "SettingsStore.h"
#include "SteadyClock.h"
#include "SystemRandom.h"

namespace vm430 {

// What any program of ours needs of this machine beside its serial ports: time, the
// per-machine settings, key material and files.
struct MachineServices {
    MachineServices();
    ~MachineServices();

    SteadyClock clock;
    std::unique_ptr<SettingsStore> settings;
    SystemRandom random;
    MachineFiles files;
};

}  // namespace vm430
