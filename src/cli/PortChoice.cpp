/*
 * Picks how many S/N attempts a port's first contact gets, favouring the port stored in settings,
 * and reads that stored port back.
 */
#include "Commands.h"
#include "SerialPortNames.h"
#include "SettingsNames.h"

namespace vm430::cli {

int PortChoice::AttemptsFor(int port) const {
    return port == storedPort ? kStoredPortScanAttempts : kScanAttempts;
}

int StoredPort(SettingsStore& settings) {
    const std::optional<SettingsKey> key = settings.ReadKey();
    const SettingValue* port = key ? key->Find(kScanCommNo) : nullptr;
    // Gives 0 when there is no key, no kScanCommNo value, a non-integer value, or a number outside
    // kFirstComPort to kLastComPort.
    if (port == nullptr || port->kind != SettingValue::Kind::Integer ||
        port->integer < static_cast<uint32_t>(kFirstComPort) ||
        port->integer > static_cast<uint32_t>(kLastComPort)) {
        return 0;
    }
    return static_cast<int>(port->integer);
}

}  // namespace vm430::cli
