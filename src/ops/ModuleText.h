#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vm430 {

// A text the module sent: its bytes up to the first zero byte, or all of them.
QString TextFromModule(std::span<const uint8_t> bytes);
QString TextFromModule(std::string_view bytes);

// An edit box's text as the module takes it: its bytes in the system's code page, zero-filled
// to 16, or its first 16 bytes without a terminating zero.
std::array<uint8_t, 16> TextField16(const QString& text);

}  // namespace vm430
