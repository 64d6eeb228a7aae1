/*
 * Picks the settings back end at compile time: the registry subkey on Windows, otherwise the file
 * named by the VM430_SETTINGS_FILE macro.
 */
#include "MachineSettings.h"

#include "SettingsNames.h"

#ifdef _WIN32
#include "RegistrySettingsStore.h"
#else
#include "FileSettingsStore.h"
#endif

namespace vm430 {

std::unique_ptr<SettingsStore> MachineSettingsStore() {
#ifdef _WIN32
    return std::make_unique<RegistrySettingsStore>(std::string(kSettingsSubKey));
#else
    return std::make_unique<FileSettingsStore>(QStringLiteral(VM430_SETTINGS_FILE));
#endif
}

}  // namespace vm430
