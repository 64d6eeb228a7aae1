/*
 * Loads a firmware file into a fixed buffer: the first bytes, up to the header size, go to the
 * header, and the following bytes, up to the image limit, into the image, which is descrambled and
 * then summed. The firmware is cleared first and again after any failed read.
 */
#include "FirmwareFile.h"

#include <algorithm>
#include <string_view>

namespace vm430 {

namespace {

// Reads exactly count bytes, or fails.
bool ReadExactly(ReadableFile& file, uint8_t* into, size_t count) {
    // Any return other than count, a short read included, is a failure; a partial read is not
    // resumed.
    return file.Read(into, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
}

}  // namespace

void LoadedFirmware::Clear() {
    FirmwareImage.fill(kErasedByte);
    ImageLength = 0;
    ImageChecksum = 0;
}

bool FirmwareHeader::HasMagic() const {
    return HasFirmwareMagic(std::span(bytes).first(length));
}

bool ReadFirmwareFile(ReadableFile& file, LoadedFirmware& firmware, FirmwareHeader& header) {
    firmware.Clear();
    const std::optional<uint64_t> fileLength = file.Length();
    if (!fileLength) {
        return false;
    }
    // Example: a file shorter than the header size fills only that many header bytes and leaves an
    // image length of 0.
    header.length = static_cast<size_t>(std::min<uint64_t>(*fileLength, kFirmwareHeaderSize));
    const size_t imageLength =
        static_cast<size_t>(std::min<uint64_t>(*fileLength - header.length, kMaxImageLength));
    if (!ReadExactly(file, header.bytes.data(), header.length) ||
        !ReadExactly(file, firmware.FirmwareImage.data(), imageLength)) {
        firmware.Clear();
        return false;
    }
    const std::span<uint8_t> image = std::span(firmware.FirmwareImage).first(imageLength);
    // The sum is taken after descrambling, so it covers the image as it will be sent.
    ApplyFirmwareKey(image);
    firmware.ImageChecksum = ImageSum(image);
    firmware.ImageLength = static_cast<uint16_t>(imageLength);
    return true;
}

}  // namespace vm430
