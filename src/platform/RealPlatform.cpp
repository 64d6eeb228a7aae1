/*
 * Owns the real services and lends them out as a Platform of references that stay valid while this
 * object lives.
 */
#include "MachineSettings.h"
#include "Platform.h"

namespace vm430 {

RealPlatform::RealPlatform() : settings_(MachineSettingsStore()) {}

RealPlatform::~RealPlatform() = default;

Platform RealPlatform::View() {
    return {clock_, pump_, sound_, *settings_, fileDialog_, ports_, random_, files_, download_};
}

}  // namespace vm430
