#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    Damage,         // the frame arrives with one byte flipped, so its check fails
    Restart,        // the module restarts on the frame without answering, as on a power cut
    Misstore,       // a one-byte write is stored (and answered) as its value plus one
};

// A frame as the fault rules see it: an application frame (command, sub-command) or a frame
// of the boot loader (type, seq).
struct ReceivedFrame {
    bool boot = false;
    uint8_t type = 0;    // the command of an application frame
    uint8_t detail = 0;  // its sub-command; the seq of a boot frame
};

// When a fault applies: to the frames that match command and sub-command (application frames)
// or boot type and block (boot frames), any frame when none is set; from the fromFrame-th
// frame the module receives (1-based), for times frames (-1: for ever).
struct FaultRule {
    FaultRule() = default;
    // A rule on application frames, written as {fault, command, sub, from, times, gap}; the
    // boot selectors are set by name.
    FaultRule(Fault fault, std::optional<uint8_t> command, std::optional<uint8_t> sub = {},
              int fromFrame = 1, int times = -1, uint32_t gapMs = 0)
        : fault(fault),
          command(command),
          sub(sub),
          fromFrame(fromFrame),
          times(times),
          gapMs(gapMs) {}

    Fault fault = Fault::Silence;
    std::optional<uint8_t> command;
    std::optional<uint8_t> sub;
    int fromFrame = 1;
    int times = -1;
    uint32_t gapMs = 0;
    std::optional<uint8_t> bootType;
    std::optional<uint8_t> block;  // a Data frame of the boot loader for this block

    bool Selects(const ReceivedFrame& frame) const;
};

// "kind[:cmd=0x91][:sub=6][:boot=data][:block=N][:from=N][:times=N][:gap=MS]",
// e.g. "silence:cmd=0x95:sub=9:times=1" or "damage:block=3:times=1".
std::optional<FaultRule> ParseFaultRule(std::string_view text);
std::string_view FaultName(Fault fault);

// Whether a frame got a fault of this kind (rule may be none).
inline bool Is(const FaultRule* rule, Fault kind) {
    return rule != nullptr && rule->fault == kind;
}
// Whether the fault leaves a frame without an answer: silence, or a restart as on a power cut.
inline bool Unanswered(const FaultRule* rule) {
    return Is(rule, Fault::Silence) || Is(rule, Fault::Restart);
}

// The rules in force, and the whole frames the module received to hold their from against.
class FaultPlan {
public:
    void Add(const FaultRule& rule) { rules_.push_back(rule); }
    void Clear() { rules_.clear(); }
    // Counts a whole frame the module received and gives the fault of the first rule that
    // selects it, using up one of its times; nullptr when none does.
    const FaultRule* Next(const ReceivedFrame& frame);

private:
    std::vector<FaultRule> rules_;
    int framesReceived_ = 0;
};

}  // namespace vm430::sim
