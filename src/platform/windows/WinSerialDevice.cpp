// What a serial port on Windows needs beyond Qt SerialPort: nothing. A COM port opens only
// once, so a look before the real open would make that open fail; Qt's errors tell a missing
// port from a busy one; Qt's own wait serves; the latency of a USB adapter is a setting of its
// driver.
#include "SerialDevice.h"

namespace vm430 {

DeviceLook::DeviceLook(const std::string&) {}

DeviceLook::~DeviceLook() = default;

bool FlushDevice(intptr_t) {
    return false;
}

WriteOutcome WriteDevice(intptr_t, const uint8_t*, size_t, uint32_t) {
    return WriteOutcome::Unsupported;
}

InputReadiness WaitForInput(intptr_t, uint32_t) {
    return InputReadiness::Unknown;
}

ReadOutcome ReadDevice(intptr_t, uint8_t&) {
    return ReadOutcome::Unsupported;
}

LowLatency::LowLatency(intptr_t handle) : handle_(handle) {}

LowLatency::~LowLatency() = default;

}  // namespace vm430
