/*
 * Builds the machine services, taking the settings store from MachineSettingsStore().
 */
#include "MachineServices.h"

#include "MachineSettings.h"

namespace vm430 {

MachineServices::MachineServices() : settings(MachineSettingsStore()) {}

MachineServices::~MachineServices() = default;

}  // namespace vm430
