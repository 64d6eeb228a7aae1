#pragma once

#include <cstdint>

namespace vm430 {

// The firmware-download library's three calls, as the tool makes them.
class DownloadLibrary {
public:
    virtual ~DownloadLibrary() = default;
    // 1 when the module's boot loader, with this identity, is ready for a download.
    virtual int32_t ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) = 0;
    // Non-zero when the boot loader stored the image and found its sum to be checksum.
    virtual int32_t Download(const uint8_t* image, uint32_t address, uint32_t length,
                             uint32_t checksum) = 0;
    virtual int32_t ResetToAp() = 0;
};

}  // namespace vm430
