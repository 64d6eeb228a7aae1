#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The application protocol between the host and the module, as the tool, the simulator and the
// tests speak it. A frame, either way:
//   0x0E | L | command (or header) | sub-command (or header) | L bytes | XOR checksum | 0x0D
// The checksum is the XOR of every frame byte before it; a frame is L + 6 bytes long.
namespace vm430 {

// The line both ends use: 115200 baud, no parity, 8 data bits, 1 stop bit.
inline constexpr const char* kLineSettings = "115200,n,8,1";
inline constexpr uint32_t kLineBaud = 115200;
// Bits on the line for each byte: a start bit, eight data bits and a stop bit.
inline constexpr uint32_t kLineBitsPerByte = 10;

namespace frame {
inline constexpr uint8_t kStart = 0x0E;
inline constexpr uint8_t kEnd = 0x0D;
inline constexpr size_t kHeaderSize = 4;  // start, length, command, sub-command
inline constexpr size_t kOverhead = 6;    // header, checksum and end byte around the data
inline constexpr size_t kLengthOffset = 1;
inline constexpr size_t kCommandOffset = 2;
inline constexpr size_t kSubOffset = 3;
inline constexpr size_t kDataOffset = kHeaderSize;
inline constexpr size_t kLongest = 255 + kOverhead;

// The XOR of bytes, as the checksum byte carries it.
constexpr uint8_t Xor(std::span<const uint8_t> bytes, uint8_t sum = 0) {
    for (const uint8_t byte : bytes) {
        sum ^= byte;
    }
    return sum;
}

// Where the checksum stands in a frame of size bytes: just before the end byte.
constexpr size_t ChecksumOffset(size_t size) {
    return size - 2;
}

// Whether bytes are exactly one whole frame: start byte, a length byte that fits the size, end
// byte, and the checksum over everything before it.
constexpr bool IsWhole(std::span<const uint8_t> bytes) {
    const size_t size = bytes.size();
    return size >= kOverhead && bytes[0] == kStart && bytes[kLengthOffset] + kOverhead == size &&
           bytes[size - 1] == kEnd &&
           Xor(bytes.first(ChecksumOffset(size))) == bytes[ChecksumOffset(size)];
}
}  // namespace frame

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
// The delay travels in units of 10 ms.
inline constexpr uint8_t kMinDelay = 10;
inline constexpr uint8_t kMaxDelay = 250;
inline constexpr int kDelayUnitMs = 10;
// What the factory default restores; its ID comes from the S/N.
inline constexpr uint8_t kFactoryDelay = 30;
}  // namespace exciter

// Sub-commands of the factory command.
inline constexpr uint8_t kFactoryDefaultSub = 0x01;
inline constexpr uint8_t kFirmwareUpdateSub = 0x02;

// Confirmation codes that the module demands before it gives up stored data. The factory code
// goes with the factory default and the firmware-update command, the clear code with
// clearing the user data; the two differ so that one can never be mistaken for the other.
inline constexpr std::array<uint8_t, 4> kFactoryCode{0x5A, 0xC3, 0x96, 0x3C};
inline constexpr std::array<uint8_t, 4> kClearCode{0xC1, 0xEA, 0x5E, 0xD0};

// Total lengths of the answers the host accepts.
namespace answer {
inline constexpr int32_t kAcknowledged = 6;      // no data
inline constexpr int32_t kOneByte = 7;           // one data byte: a value, or a refusal
inline constexpr int32_t kSerialNumber = 14;     // the S/N
inline constexpr size_t kSerialNumberChars = 8;  // data bytes that carry the S/N
inline constexpr size_t kVersionChars = 16;      // data bytes that carry the version text
// The module's "no": a one-byte answer with this code where another answer was due.
inline constexpr uint8_t kRefusal = 0x15;
}  // namespace answer

// The session key: eight bytes from each side; encrypted fields are one AES block each.
inline constexpr size_t kKeyHalfSize = 8;
inline constexpr size_t kSessionKeySize = 2 * kKeyHalfSize;
inline constexpr size_t kFieldSize = 16;
inline constexpr uint8_t kUserBanks = 16;
inline constexpr uint8_t kPexoraEntries = 8;

}  // namespace vm430
