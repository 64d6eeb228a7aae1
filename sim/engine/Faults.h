#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vm430::sim {

// What can go wrong on the module's side of the line, on demand.
enum class Fault {
    Silence,        // no answer
    WrongChecksum,  // the answer with its checksum inverted
    WrongLength,    // a valid answer one data byte shorter (or one longer when it has none)
    StrayByte,      // one byte before the answer
    Trickle,        // the answer's bytes gapMs apart
    MidFrameGap,    // the answer stops for gapMs halfway through
    Stream,         // a never-ending stream of bytes instead of the answer
    Refusal,        // a valid answer with one data byte: the module's "no"
    HangUp,         // the line is cut halfway through the answer
};

// When a fault applies: to the frames that match command and sub-command (any when unset),
// from the fromFrame-th frame the module receives (1-based), for times frames (-1: for ever).
struct FaultRule {
    Fault fault = Fault::Silence;
    std::optional<uint8_t> command;
    std::optional<uint8_t> sub;
    int fromFrame = 1;
    int times = -1;
    uint32_t gapMs = 0;
};

// "kind[:cmd=0x91][:sub=6][:from=N][:times=N][:gap=MS]", e.g. "silence:cmd=0x95:sub=9:times=1".
std::optional<FaultRule> ParseFaultRule(std::string_view text);
std::string_view FaultName(Fault fault);

}  // namespace vm430::sim
