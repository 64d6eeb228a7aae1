// On Windows the per-machine key is in the registry.
#include "MachineSettings.h"
#include "RegistrySettingsStore.h"
#include "SettingsNames.h"

namespace vm430 {

std::unique_ptr<SettingsStore> MachineSettingsStore() {
    return std::make_unique<RegistrySettingsStore>(std::string(kSettingsSubKey));
}

}  // namespace vm430
