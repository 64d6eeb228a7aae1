#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The .ZFW firmware file, as the tool loads it and the simulator's packer writes it: a 16-byte
// header that starts with the magic, then the image, file byte 16 + i being image byte i XOR
// key byte (i mod 8).
namespace vm430 {

inline constexpr std::string_view kFirmwareMagic = "VM430-QA7";
inline constexpr size_t kFirmwareHeaderSize = 16;
inline constexpr uint16_t kMaxImageLength = 13312;  // image bytes the tool loads at most
inline constexpr size_t kLargestFirmwareFile = kFirmwareHeaderSize + kMaxImageLength;
// What the image holds where the file puts nothing: erased flash.
inline constexpr uint8_t kErasedByte = 0xFF;
inline constexpr std::array<uint8_t, 8> FirmwareKey = {0x3C, 0xA1, 0x07, 0xE5,
                                                       0x92, 0x4D, 0xB8, 0x16};

// Scrambles or descrambles (the same XOR either way) bytes that stand at image offset
// firstIndex on.
constexpr void ApplyFirmwareKey(std::span<uint8_t> bytes, size_t firstIndex = 0) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] ^= FirmwareKey[(firstIndex + i) % FirmwareKey.size()];
    }
}

// Whether a header's first bytes are the magic, letter case and all.
constexpr bool HasFirmwareMagic(std::span<const uint8_t> header) {
    if (header.size() < kFirmwareMagic.size()) {
        return false;
    }
    for (size_t i = 0; i < kFirmwareMagic.size(); ++i) {
        if (header[i] != static_cast<uint8_t>(kFirmwareMagic[i])) {
            return false;
        }
    }
    return true;
}

// The 16-bit sum of an image's bytes: the checksum the download hands on and the module checks.
constexpr uint16_t ImageSum(std::span<const uint8_t> image) {
    uint16_t sum = 0;
    for (const uint8_t byte : image) {
        sum = static_cast<uint16_t>(sum + byte);
    }
    return sum;
}

}  // namespace vm430
