// The library's C entry points: the boot-loader client on the machine's clock and serial ports,
// with the COM port that the tool stored last searched first, and its frames in the process's
// wire trace under the library's name.
#include <exception>

#include "BootLoaderClient.h"
#include "DFU.h"
#include "MachineSettings.h"
#include "SerialPortNames.h"
#include "SettingsNames.h"
#include "SteadyClock.h"

namespace {

int StoredComPort() {
    const std::optional<vm430::SettingsKey> key = vm430::MachineSettingsStore()->ReadKey();
    const vm430::SettingValue* port = key ? key->Find(vm430::kScanCommNo) : nullptr;
    if (port == nullptr || port->kind != vm430::SettingValue::Kind::Integer ||
        port->integer < vm430::kFirstComPort || port->integer > vm430::kLastComPort) {
        return 0;
    }
    return static_cast<int>(port->integer);
}

vm430::dfu::BootLoaderClient& Client() {
    static vm430::SteadyClock clock;
    static const std::unique_ptr<vm430::SerialPorts> ports = vm430::PortsForAnyThread(clock);
    static vm430::dfu::BootLoaderClient client(*ports, clock, StoredComPort,
                                               vm430::WireTrace::Process("libDFU"));
    return client;
}

// Nothing may unwind into a C caller: a failure of any kind is a 0.
template <typename Call>
int32_t Guarded(Call call) {
    try {
        return call(Client());
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

extern "C" {

int32_t DFU_Reset_To_ISP(uint32_t bootLoaderId, uint32_t bootLoaderKey) {
    return Guarded([&](auto& client) { return client.ResetToIsp(bootLoaderId, bootLoaderKey); });
}

int32_t DFU_Download(const uint8_t* image, uint32_t address, uint32_t length, uint32_t checksum) {
    return Guarded([&](auto& client) { return client.Download(image, address, length, checksum); });
}

int32_t DFU_Reset_To_AP(void) {
    return Guarded([](auto& client) { return client.ResetToAp(); });
}
}
