#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What a frame on the wire is, in words, for the wire trace; and which of its bytes carry key
// material, which the trace never writes.
namespace vm430 {

// Bytes [from, to) of a frame that must not be shown.
struct HiddenBytes {
    size_t from = 0;
    size_t to = 0;
};

// An application command frame (0x0E ... 0x0D): "S/N request", "exciter delay := 30", ...
std::string CommandName(std::span<const uint8_t> frame);
// The module's answer to command: "S/N QA701F2C", "acknowledged", "refused, code 0x15", ...
std::string AnswerName(std::span<const uint8_t> frame, uint8_t command);
// The key half that a frame carries in clear, with the checksum over it: our half in command
// 0x11, the module's in the answer to 0x10.
HiddenBytes KeyMaterial(std::span<const uint8_t> frame, bool fromModule, uint8_t command);

namespace boot {
// A boot-loader frame (0xB5 ...): "Data block 3, 1024 bytes", "Nak: damaged, next block 3", ...
std::string FrameName(std::span<const uint8_t> frame);
}  // namespace boot

}  // namespace vm430
