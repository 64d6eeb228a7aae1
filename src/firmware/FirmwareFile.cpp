/*
 * Reads a firmware file into a header buffer and an image. The first 16 bytes, or fewer in a
 * shorter file, go to the header, and the rest, capped at kMaxImageLength, goes to the image. The
 * image is then XORed with the repeating 8-byte key, and its 16-bit byte sum becomes the checksum.
 */
#include "FirmwareFile.h"

#include <algorithm>
#include <string_view>

namespace vm430 {

namespace {

// Reads exactly count bytes, or fails.
bool ReadExactly(ReadableFile& file, uint8_t* into, size_t count) {
    // A short read or a negative result both count as failure.
    return file.Read(into, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

// Image byte i is file byte 16 + i XOR key byte i mod 8.
uint16_t Descramble(uint8_t* image, size_t length) {
    uint16_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        // The key repeats every 8 bytes. The sum is taken after descrambling and wraps at 65536.
        image[i] ^= FirmwareKey[i % FirmwareKey.size()];
        sum = static_cast<uint16_t>(sum + image[i]);
    }
    return sum;
}

}  // namespace

void LoadedFirmware::Clear() {
    // Bytes past ImageLength stay 0xFF.
    FirmwareImage.fill(0xFF);
    ImageLength = 0;
    ImageChecksum = 0;
}

bool FirmwareHeader::HasMagic() const {
    return length >= kFirmwareMagic.size() &&
           std::equal(kFirmwareMagic.begin(), kFirmwareMagic.end(), bytes.begin(),
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

bool ReadFirmwareFile(ReadableFile& file, LoadedFirmware& firmware, FirmwareHeader& header) {
    firmware.Clear();
    const std::optional<uint64_t> fileLength = file.Length();
    if (!fileLength) {
        return false;
    }
    // A 20-byte file gives a 16-byte header and a 4-byte image. A 10-byte file gives a 10-byte
    // header and no image, and HasMagic still compares its first 9 bytes.
    header.length = static_cast<size_t>(std::min<uint64_t>(*fileLength, kFirmwareHeaderSize));
    // Bytes beyond the cap are never read.
    const size_t imageLength =
        static_cast<size_t>(std::min<uint64_t>(*fileLength - header.length, kMaxImageLength));
    if (!ReadExactly(file, header.bytes.data(), header.length) ||
        !ReadExactly(file, firmware.FirmwareImage.data(), imageLength)) {
        firmware.Clear();
        return false;
    }
    firmware.ImageChecksum = Descramble(firmware.FirmwareImage.data(), imageLength);
    firmware.ImageLength = static_cast<uint16_t>(imageLength);
    return true;
}

}  // namespace vm430
