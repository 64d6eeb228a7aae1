#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ZfwFormat.h"

// Firmware images as the module stores them and as .ZFW files carry them to the tool.
namespace vm430::sim {

// Where a demo image keeps its version text, followed by a zero byte.
inline constexpr size_t kDemoVersionOffset = 0x40;

// The version text that an application built from image reports: the text from
// "VM430-QA7 V" on to the first zero byte (16 characters at most), or, for an image without
// one, "VM430-QA7 #" and the image's sum in four hexadecimal digits.
std::string DerivedVersion(std::span<const uint8_t> image);

// size bytes that look like firmware, the same for the same arguments, with version at
// kDemoVersionOffset; nullopt when they do not fit.
std::optional<std::vector<uint8_t>> DemoImage(size_t size, std::string_view version);

// The .ZFW file of an image of 1 to kMaxImageLength bytes; nullopt for any other size.
std::optional<std::vector<uint8_t>> PackZfw(std::span<const uint8_t> image);
// The image in a .ZFW file; nullopt when it is not one.
std::optional<std::vector<uint8_t>> UnpackZfw(std::span<const uint8_t> file);

}  // namespace vm430::sim
