#pragma once

#include <array>
#include <cstdint>

namespace vm430 {

// Confirmation codes that the module demands before it gives up stored data. The factory code
// goes with the factory default and the firmware-update command, the clear code with
// clearing the user data; the two differ so that one can never be mistaken for the other.
inline constexpr std::array<uint8_t, 4> kFactoryCode{0x5A, 0xC3, 0x96, 0x3C};
inline constexpr std::array<uint8_t, 4> kClearCode{0xC1, 0xEA, 0x5E, 0xD0};

// The commands of the module's protocol, the first header byte of a command frame.
namespace command {
inline constexpr uint8_t kModuleKeyHalf = 0x10;
inline constexpr uint8_t kHostKeyHalf = 0x11;
inline constexpr uint8_t kUserBank = 0x12;
inline constexpr uint8_t kWriteUserData = 0x13;
inline constexpr uint8_t kSetUserPin = 0x14;
inline constexpr uint8_t kClearUserData = 0x15;
inline constexpr uint8_t kSerialNumber = 0x91;
inline constexpr uint8_t kVersion = 0x92;
inline constexpr uint8_t kExciter = 0x95;
inline constexpr uint8_t kFactory = 0x99;
inline constexpr uint8_t kPexoraEntry = 0xF8;
}  // namespace command

// Sub-commands of the exciter command: one parameter each, read without a payload, written
// with a one-byte one.
namespace exciter {
inline constexpr uint8_t kDelay = 0x06;
inline constexpr uint8_t kIdHigh = 0x07;
inline constexpr uint8_t kIdLow = 0x08;
inline constexpr uint8_t kEnabled = 0x09;
}  // namespace exciter

// Sub-commands of the factory command.
inline constexpr uint8_t kFactoryDefaultSub = 0x01;
inline constexpr uint8_t kFirmwareUpdateSub = 0x02;

}  // namespace vm430
