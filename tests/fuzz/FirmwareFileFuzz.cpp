// The firmware loader: the fuzz input is a .ZFW file behind one byte that says how reading it
// goes wrong, if at all: 0 not at all, 255 the system cannot tell the file's length, any other
// value a read error once a read reaches that far into the file (spread over its length).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "FirmwareFile.h"
#include "FuzzCheck.h"

namespace vm430::fuzz {
namespace {

// Selector values with a fixed meaning; the values 1 to 254 place a read error.
constexpr uint8_t kReadsFine = 0;
constexpr uint8_t kLengthUnknown = 255;

// A ReadableFile over the fuzz bytes that can hide its length or fail any read reaching a set
// offset.
class FuzzFile final : public ReadableFile {
public:
    FuzzFile(std::span<const uint8_t> bytes, bool lengthKnown, std::optional<size_t> failAt)
        : bytes_(bytes), lengthKnown_(lengthKnown), failAt_(failAt) {}

    // The length is unknown only for selector 255.
    std::optional<uint64_t> Length() override {
        return lengthKnown_ ? std::optional<uint64_t>(bytes_.size()) : std::nullopt;
    }
    // Copies up to count bytes from the current position and advances by what it copied; at the
    // end of the data it returns 0.
    int64_t Read(uint8_t* into, int64_t count) override {
        Check(count >= 0, "a read of a negative count");
        const size_t end = std::min(position_ + static_cast<size_t>(count), bytes_.size());
        // A read fails when its end passes failAt, while one ending exactly at failAt succeeds.
        // Example: failAt 10, position 4, count 8 gives end 12 > 10, so bytes 4 to 9 are copied,
        // -1 comes back and the position stays at 4.
        if (failAt_ && end > *failAt_) {
            // A read that fails may still have filled part of the buffer.
            std::copy(bytes_.begin() + position_, bytes_.begin() + std::max(position_, *failAt_),
                      into);
            return -1;
        }
        std::copy(bytes_.begin() + position_, bytes_.begin() + end, into);
        const int64_t taken = static_cast<int64_t>(end - position_);
        position_ = end;
        return taken;
    }

private:
    std::span<const uint8_t> bytes_;
    bool lengthKnown_;
    std::optional<size_t> failAt_;
    size_t position_ = 0;
};

bool IsCleared(const LoadedFirmware& firmware) {
    return firmware.ImageLength == 0 && firmware.ImageChecksum == 0 &&
           std::ranges::all_of(firmware.FirmwareImage, [](uint8_t b) { return b == 0xFF; });
}

void CheckLoad(uint8_t how, std::span<const uint8_t> bytes) {
    std::optional<size_t> failAt;
    if (how != kReadsFine && how != kLengthUnknown) {
        // Spreads selectors 1 to 254 over offsets 0 to size+1. Example: 1000 bytes with selector
        // 128 gives 127 * 1001 / 253 = 502. Selector 1 gives 0, so any read fails; selector 254
        // gives size+1, which no read reaches.
        failAt = (how - 1) * (bytes.size() + 1) / 253;
    }
    FuzzFile file(bytes, how != kLengthUnknown, failAt);

    // What an earlier load left must never show through.
    static LoadedFirmware firmware;
    firmware.FirmwareImage.fill(0x5A);
    firmware.ImageLength = 0x1234;
    firmware.ImageChecksum = 0x4321;
    FirmwareHeader header;
    const bool loaded = ReadFirmwareFile(file, firmware, header);

    Check(firmware.ImageLength <= kMaxImageLength, "the image is longer than the tool loads");
    Check(header.length <= kFirmwareHeaderSize, "the header is longer than its field");
    // The bytes a load needs: the whole file, but no more than the header plus the largest image.
    const size_t needed = std::min(bytes.size(), kFirmwareHeaderSize + size_t{kMaxImageLength});
    // A load must succeed exactly when the length is known and the failure point lies at or past
    // the bytes needed, so the loader may not ask for bytes beyond them. Example: an empty file
    // has needed 0 and must load with header and image lengths of 0.
    const bool readable = how != kLengthUnknown && (!failAt || *failAt >= needed);
    Check(loaded == readable,
          loaded ? "loaded a file that could not be read" : "refused a file that reads fine");
    if (!loaded) {
        // A failed load must leave a zero length, a zero checksum and an image of all 0xFF.
        Check(IsCleared(firmware), "a failed load left something of an image");
        return;
    }

    Check(header.length == std::min(bytes.size(), kFirmwareHeaderSize), "short header");
    Check(std::ranges::equal(std::span(header.bytes).first(header.length),
                             bytes.first(header.length)),
          "the header differs from the file's first bytes");
    const size_t length = firmware.ImageLength;
    Check(length == needed - header.length, "the image is not all the file holds, up to the limit");
    uint16_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        // Each stored byte is XORed with the key, which repeats every FirmwareKey.size() bytes.
        const uint8_t stored = bytes[kFirmwareHeaderSize + i] ^ FirmwareKey[i % FirmwareKey.size()];
        Check(firmware.FirmwareImage[i] == stored, "an image byte is not the file's, descrambled");
        // The sum is kept in 16 bits and wraps, as ImageChecksum must.
        sum = static_cast<uint16_t>(sum + firmware.FirmwareImage[i]);
    }
    Check(firmware.ImageChecksum == sum, "the checksum is not the sum of the image");
    Check(std::all_of(firmware.FirmwareImage.begin() + static_cast<ptrdiff_t>(length),
                      firmware.FirmwareImage.end(), [](uint8_t b) { return b == 0xFF; }),
          "bytes behind the image are not 0xFF");
}

}  // namespace
}  // namespace vm430::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input needs at least the selector byte.
    if (size == 0) {
        return 0;
    }
    vm430::fuzz::CheckLoad(data[0], std::span(data + 1, size - 1));
    return 0;
}
