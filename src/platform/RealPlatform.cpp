#include "Platform.h"

#ifdef _WIN32
#include "RegistrySettingsStore.h"
#else
#include "FileSettingsStore.h"
#endif

namespace vm430 {

namespace {

std::unique_ptr<SettingsStore> MachineSettingsStore() {
#ifdef _WIN32
    return std::make_unique<RegistrySettingsStore>("Software\\VANTO\\ZOLKAN_Tools");
#else
    return std::make_unique<FileSettingsStore>(QStringLiteral(VM430_SETTINGS_FILE));
#endif
}

}  // namespace

RealPlatform::RealPlatform() : settings_(MachineSettingsStore()) {}

RealPlatform::~RealPlatform() = default;

Platform RealPlatform::View() {
    return {clock_, pump_, sound_, *settings_, fileDialog_, ports_, random_};
}

}  // namespace vm430
