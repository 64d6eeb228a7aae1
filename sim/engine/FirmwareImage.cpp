/*
 * Builds, reads and packs firmware images. DerivedVersion takes the version text from the image,
 * or falls back to the image's checksum. DemoImage makes a pseudo-random image that repeats from
 * run to run, with a version string written into it. PackZfw writes a header (magic, format,
 * length, checksum, a zero field) followed by the image under the firmware key. UnpackZfw checks
 * the size and magic and unkeys the rest.
 */
#include "FirmwareImage.h"

#include "BootProtocol.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>

namespace vm430::sim {

namespace {

constexpr uint8_t kFormat = 0x01;
constexpr std::string_view kVersionMark = "VM430-QA7 V";
constexpr size_t kVersionLength = 16;
constexpr uint32_t kDemoSeed = 0x430A7;

// The image's bytes and the file's are the same bytes under the key, either way round.
void AppendScrambled(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    // Only the newly appended range is keyed; anything already in out, such as the header, is left
    // alone.
    const size_t from = out.size();
    out.insert(out.end(), bytes.begin(), bytes.end());
    ApplyFirmwareKey(std::span(out).subspan(from));
}

}  // namespace

std::string DerivedVersion(std::span<const uint8_t> image) {
    const auto mark =
        std::search(image.begin(), image.end(), kVersionMark.begin(), kVersionMark.end());
    if (mark != image.end()) {
        // The version runs from the mark to the first zero byte, reading at most 16 bytes and
        // never past the end. A mark 10 bytes before the end yields at most 10 bytes.
        const auto limit = mark + std::min<ptrdiff_t>(image.end() - mark, kVersionLength);
        return std::string(mark, std::find(mark, limit, uint8_t{0}));
    }
    // Eight bytes hold the four hex digits and the terminator.
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", unsigned{ImageSum(image)});
    return "VM430-QA7 #" + std::string(sum);
}

std::optional<std::vector<uint8_t>> DemoImage(size_t size, std::string_view version) {
    // There must be room for the version and its terminating zero at the offset.
    if (kDemoVersionOffset + version.size() + 1 > size) {
        return std::nullopt;
    }
    // The seed is fixed, so equal sizes give equal bytes. The version then overwrites part of
    // them.
    std::mt19937 random(kDemoSeed);
    std::vector<uint8_t> image;
    image.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        image.push_back(static_cast<uint8_t>(random()));
    }
    std::copy(version.begin(), version.end(), image.begin() + kDemoVersionOffset);
    image[kDemoVersionOffset + version.size()] = 0;
    return image;
}

std::optional<std::vector<uint8_t>> PackZfw(std::span<const uint8_t> image) {
    // The length field is 16 bits wide, so the image must be non-empty and no longer than
    // kMaxImageLength.
    if (image.empty() || image.size() > kMaxImageLength) {
        return std::nullopt;
    }
    std::vector<uint8_t> file;
    file.reserve(kFirmwareHeaderSize + image.size());
    file.insert(file.end(), kFirmwareMagic.begin(), kFirmwareMagic.end());
    file.push_back(kFormat);
    boot::PutU16(file, static_cast<uint16_t>(image.size()));
    boot::PutU16(file, ImageSum(image));
    boot::PutU16(file, 0);
    AppendScrambled(file, image);
    return file;
}

std::optional<std::vector<uint8_t>> UnpackZfw(std::span<const uint8_t> file) {
    // Only the size and magic are checked here. Everything past the header is unkeyed and returned
    // as the image.
    if (file.size() < kFirmwareHeaderSize ||
        !HasFirmwareMagic(file)) {
        return std::nullopt;
    }
    std::vector<uint8_t> image;
    image.reserve(file.size() - kFirmwareHeaderSize);
    AppendScrambled(image, file.subspan(kFirmwareHeaderSize));
    return image;
}

}  // namespace vm430::sim
