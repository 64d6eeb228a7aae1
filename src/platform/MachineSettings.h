#pragma once

#include <memory>

#include "SettingsStore.h"

namespace vm430 {

// The tool's per-machine settings: the registry key on Windows, a registry-export file on Linux.
std::unique_ptr<SettingsStore> MachineSettingsStore();

}  // namespace vm430
