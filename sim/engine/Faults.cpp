/*
 * Turns fault rules written as text ("kind" followed by ":key=value" options) into FaultRule
 * values, and picks the rule that applies to each received frame. ParseFaultRule looks up the
 * kind, applies each option with ApplyOption, and checks the result with Consistent; any bad part
 * rejects the whole rule. FaultPlan::Next counts every whole frame and uses up one of the times of
 * the first rule whose selectors and starting frame match.
 */
#include "Faults.h"

#include <array>
#include <charconv>
#include <utility>

#include "BootProtocol.h"

namespace vm430::sim {

namespace {

// The same table serves parsing and FaultName, so each kind's text reads the same both ways.
constexpr std::array<std::pair<std::string_view, Fault>, 12> kFaultNames{{
    {"silence", Fault::Silence},
    {"checksum", Fault::WrongChecksum},
    {"length", Fault::WrongLength},
    {"stray", Fault::StrayByte},
    {"trickle", Fault::Trickle},
    {"gap", Fault::MidFrameGap},
    {"stream", Fault::Stream},
    {"refuse", Fault::Refusal},
    {"hangup", Fault::HangUp},
    {"damage", Fault::Damage},
    {"restart", Fault::Restart},
    {"misstore", Fault::Misstore},
}};

using boot::Request;

constexpr std::array<std::pair<std::string_view, Request>, 6> kBootNames{{
    {"identify", Request::Identify},
    {"enter", Request::EnterBootLoader},
    {"begin", Request::Begin},
    {"data", Request::Data},
    {"verify", Request::Verify},
    {"start", Request::StartApplication},
}};

// Takes decimal, or hex after a "0x" or "0X" prefix, and the whole text must be consumed. "0x1F"
// gives 31, while "12a" and a bare "0x" give nothing.
std::optional<long> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Fault> ParseFault(std::string_view name) {
    for (const auto& [text, fault] : kFaultNames) {
        if (text == name) {
            return fault;
        }
    }
    return std::nullopt;
}

// A boot frame type by its request's name, or as a number.
std::optional<long> BootType(std::string_view text) {
    // Names are tried before numbers, so "data" and the numeric value of Request::Data select the
    // same frames.
    for (const auto& [name, request] : kBootNames) {
        if (name == text) {
            return static_cast<long>(request);
        }
    }
    return ParseNumber(text);
}

// Returns false on a missing '=', an unparsable value, an unknown key or an out-of-range value.
bool ApplyOption(FaultRule& rule, std::string_view option) {
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    const std::string_view key = option.substr(0, equals);
    const std::string_view text = option.substr(equals + 1);
    const std::optional<long> value = key == "boot" ? BootType(text) : ParseNumber(text);
    if (!value) {
        return false;
    }
    // The byte selectors take 0 to 255. from starts at 1 because frames are counted from 1. times
    // may be -1 for ever, or 0, which Next never applies.
    const bool isByte = *value >= 0 && *value <= 0xFF;
    if (key == "cmd" && isByte) {
        rule.command = static_cast<uint8_t>(*value);
    } else if (key == "sub" && isByte) {
        rule.sub = static_cast<uint8_t>(*value);
    } else if (key == "boot" && isByte) {
        rule.bootType = static_cast<uint8_t>(*value);
    } else if (key == "block" && isByte) {
        rule.block = static_cast<uint8_t>(*value);
    } else if (key == "from" && *value >= 1 && *value <= 1'000'000'000) {
        rule.fromFrame = static_cast<int>(*value);
    } else if (key == "times" && *value >= -1 && *value <= 1'000'000'000) {
        rule.times = static_cast<int>(*value);
    } else if (key == "gap" && *value >= 0 && *value <= 60'000) {
        rule.gapMs = static_cast<uint32_t>(*value);
    } else {
        return false;
    }
    return true;
}

// A rule cannot select application and boot frames at once, nor blocks of anything but Data.
bool Consistent(const FaultRule& rule) {
    // Any selector counts, whatever its value, so "cmd=0" with "block=1" is rejected.
    const bool application = rule.command || rule.sub;
    const bool boot = rule.bootType || rule.block;
    const bool blockOfData =
        !rule.block || !rule.bootType || *rule.bootType == uint8_t(Request::Data);
    return !(application && boot) && blockOfData;
}

}  // namespace

bool FaultRule::Selects(const ReceivedFrame& frame) const {
    // A boot frame is never selected by a rule with application selectors. A block selector
    // matches only a Data frame whose seq equals it.
    if (frame.boot) {
        return !command && !sub && (!bootType || *bootType == frame.type) &&
               (!block || (frame.type == uint8_t(Request::Data) && *block == frame.detail));
    }
    return !bootType && !block && (!command || *command == frame.type) &&
           (!sub || *sub == frame.detail);
}

std::optional<FaultRule> ParseFaultRule(std::string_view text) {
    const size_t colon = text.find(':');
    const std::optional<Fault> fault = ParseFault(text.substr(0, colon));
    if (!fault) {
        return std::nullopt;
    }
    FaultRule rule;
    rule.fault = *fault;
    // With no options the rule selects every frame, from the first, for ever.
    if (colon == std::string_view::npos) {
        return rule;
    }
    std::string_view rest = text.substr(colon + 1);
    // An empty option, as after a trailing colon, fails ApplyOption and rejects the rule.
    for (;;) {
        const size_t next = rest.find(':');
        if (!ApplyOption(rule, rest.substr(0, next))) {
            return std::nullopt;
        }
        if (next == std::string_view::npos) {
            return Consistent(rule) ? std::optional(rule) : std::nullopt;
        }
        rest = rest.substr(next + 1);
    }
}

std::string_view FaultName(Fault fault) {
    for (const auto& [text, value] : kFaultNames) {
        if (value == fault) {
            return text;
        }
    }
    // Only a value missing from the table gives "?".
    return "?";
}

const FaultRule* FaultPlan::Next(const ReceivedFrame& frame) {
    // Every frame is counted, including those no rule selects, so fromFrame counts all received
    // frames.
    ++framesReceived_;
    // Rules are tried in the order they were added, and a rule whose times has reached 0 lets
    // later rules match. With from=3:times=1, only the third frame gets the fault.
    for (FaultRule& rule : rules_) {
        if (rule.Selects(frame) && framesReceived_ >= rule.fromFrame && rule.times != 0) {
            if (rule.times > 0) {
                --rule.times;
            }
            // The pointer is into rules_ and stays valid only until Add or Clear changes the
            // vector.
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace vm430::sim
