#pragma once

#include <array>
#include <cstdint>

namespace vm430 {

// Confirmation codes that the module demands before it gives up stored data. The factory code
// goes with the factory default and the firmware-update command, the clear code with
// clearing the user data; the two differ so that one can never be mistaken for the other.
inline constexpr std::array<uint8_t, 4> kFactoryCode{0x5A, 0xC3, 0x96, 0x3C};
inline constexpr std::array<uint8_t, 4> kClearCode{0xC1, 0xEA, 0x5E, 0xD0};

}  // namespace vm430
