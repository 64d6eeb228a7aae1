#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Files.h"
#include "ZfwFormat.h"

namespace vm430 {

inline constexpr size_t kFirmwareImageSize = 65536;

// The image that the last load read, as the download hands it on: the image at the start of a
// fixed buffer, erased bytes behind it.
struct LoadedFirmware {
    std::array<uint8_t, kFirmwareImageSize> FirmwareImage;
    uint16_t ImageLength = 0;
    uint16_t ImageChecksum = 0;  // 16-bit sum of the image bytes

    LoadedFirmware() { FirmwareImage.fill(kErasedByte); }
    void Clear();  // all erased, length and sum 0
};

// The first bytes of a firmware file (fewer when the file is shorter).
struct FirmwareHeader {
    std::array<uint8_t, kFirmwareHeaderSize> bytes{};
    size_t length = 0;

    // The magic "VM430-QA7", case and all.
    bool HasMagic() const;
};

// Reads a .ZFW file: its header, then at most kMaxImageLength bytes behind it, descrambled
// with FirmwareKey into firmware. False when the file cannot tell its length or a read fails
// or comes up short; firmware is then cleared, so a half-read image never survives.
bool ReadFirmwareFile(ReadableFile& file, LoadedFirmware& firmware, FirmwareHeader& header);

}  // namespace vm430
