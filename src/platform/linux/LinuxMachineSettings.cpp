// On Linux the per-machine key is a registry-export file, its path chosen when the tool is built.
#include "FileSettingsStore.h"
#include "MachineSettings.h"

namespace vm430 {

std::unique_ptr<SettingsStore> MachineSettingsStore() {
    return std::make_unique<FileSettingsStore>(VM430_SETTINGS_FILE);
}

}  // namespace vm430
