#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The .ZFW firmware file, as the tool loads it and the simulator's packer writes it: a 16-byte
// header that starts with the magic, then the image, file byte 16 + i being image byte i XOR
// key byte (i mod 8).
namespace vm430 {

inline constexpr std::string_view kFirmwareMagic = "VM430-QA7";
inline constexpr size_t kFirmwareHeaderSize = 16;
inline constexpr uint16_t kMaxImageLength = 13312;  // image bytes the tool loads at most
inline constexpr std::array<uint8_t, 8> FirmwareKey = {0x3C, 0xA1, 0x07, 0xE5,
                                                       0x92, 0x4D, 0xB8, 0x16};

}  // namespace vm430
