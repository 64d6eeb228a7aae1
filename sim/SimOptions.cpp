/*
 * Parses the command lines of vm430-sim and of its pack subcommand into SimOptions and
 * PackOptions, starting from the defaults those structs hold. The first refusal stops parsing and
 * leaves one reason in error. The Parser class walks the simulator's arguments with the cursor
 * index_: an option that takes a value moves the cursor onto that value, so the loop then steps
 * past it. --help returns at once with help set and ignores whatever follows. The pack parser uses
 * a plain loop, takes a single non-option argument as the output file, and requires that file.
 */
#include "SimOptions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace vm430::sim {

const char* const kSimUsage =
    "usage: vm430-sim --com N [options]\n"
    "       vm430-sim pack [--version TEXT] [--size N] [--image FILE] OUT.ZFW\n"
    "A simulated VM430-QA7 module on a pseudo-terminal, registered as COM N.\n"
    "  --com N          the COM number to appear as (1 to 16)\n"
    "  --sn TEXT        the module's S/N, at most 8 characters (default QA701F2C)\n"
    "  --version TEXT   the firmware version text, at most 16 characters\n"
    "  --answer-us N    the module's time to answer a command, in microseconds (default 500)\n"
    "  --restart-ms N   the time the module takes to restart (default 1500)\n"
    "  --fault RULE     a fault on demand, repeatable:\n"
    "                   KIND[:cmd=0x91][:sub=6][:boot=NAME][:block=N][:from=N][:times=N]\n"
    "                   [:gap=MS]\n"
    "                   KIND: silence checksum length stray trickle gap stream refuse hangup\n"
    "                         damage restart misstore\n"
    "                   NAME: identify enter begin data verify start, or a type number\n"
    "  --seed N         the seed of the module's key halves (default 1)\n"
    "  --quiet          do not print the frames\n"
    "  --help           print this text\n"
    "pack writes a firmware file for the tool:\n"
    "  --image FILE     the raw image to pack: a regular file of 1 to 13312 bytes\n"
    "  --size N         otherwise a demo image of N bytes (default 13312)\n"
    "  --version TEXT   the demo image's version text (default VM430-QA7 V1.10)\n";

namespace {

// Options that take a value. Take checks membership first, so an unknown option is reported as
// unknown even when it is the last argument.
constexpr std::array<std::string_view, 7> kSimValueOptions = {
    "--com", "--sn", "--version", "--answer-us", "--restart-ms", "--seed", "--fault"};
constexpr std::array<std::string_view, 3> kPackValueOptions = {"--version", "--size", "--image"};
constexpr size_t kMaxSerialNumberLength = 8;
constexpr size_t kMaxVersionLength = 16;

// Decimal digits only, with nothing else in the text: "12x", "-3" and "" are refused. A number too
// large for uint64 fails inside from_chars, and any value above max is refused.
std::optional<uint64_t> Number(const std::string& text, uint64_t max) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value > max) {
        return std::nullopt;
    }
    return value;
}

class Parser {
public:
    Parser(const std::vector<std::string>& args, std::string& error) : args_(args), error_(error) {}

    std::optional<SimOptions> Parse() {
        // index_ is a member so that Value can advance it past an option's value.
        for (index_ = 0; index_ < args_.size(); ++index_) {
            if (args_[index_] == "--help") {
                options_.help = true;
                return options_;
            }
            if (!Take(args_[index_])) {
                return std::nullopt;
            }
        }
        // Zero can only mean the option was never given, because SetNumber accepts 1 to 16 for
        // --com.
        if (options_.com == 0) {
            Fail("--com is required");
            return std::nullopt;
        }
        return options_;
    }

private:
    bool Take(const std::string& option) {
        if (option == "--quiet") {
            options_.quiet = true;
            return true;
        }
        // Known before its value is looked for: "--bogus" at the end is unknown, not short.
        if (std::ranges::find(kSimValueOptions, option) == kSimValueOptions.end()) {
            return Fail("unknown option: " + option);
        }
        const std::optional<std::string> value = Value(option);
        if (!value) {
            return false;
        }
        if (option == "--com") {
            return SetNumber(*value, 1, 16, [this](uint64_t n) { options_.com = int(n); });
        }
        if (option == "--sn") {
            return SetText(*value, kMaxSerialNumberLength, options_.state.serialNumber);
        }
        if (option == "--version") {
            return SetText(*value, kMaxVersionLength, options_.state.version);
        }
        if (option == "--answer-us") {
            // Microseconds are stored as nanoseconds: 500 becomes 500,000 ns, and the limit of
            // 1,000,000 µs becomes 1e9 ns.
            return SetNumber(*value, 0, 1'000'000,
                             [this](uint64_t n) { options_.timing.answerNs = n * 1000; });
        }
        if (option == "--restart-ms") {
            // Milliseconds are stored as nanoseconds: 1500 becomes 1,500,000,000 ns. Even 600,000
            // ms gives 6e14 ns, far within uint64.
            return SetNumber(*value, 0, 600'000,
                             [this](uint64_t n) { options_.timing.restartNs = n * 1'000'000; });
        }
        if (option == "--seed") {
            return SetNumber(*value, 0, UINT32_MAX,
                             [this](uint64_t n) { options_.seed = uint32_t(n); });
        }
        // Every other entry of kSimValueOptions has been handled above, so only --fault reaches
        // this point.
        const std::optional<FaultRule> rule = ParseFaultRule(*value);  // --fault
        if (!rule) {
            return Fail("not a fault rule: " + *value);
        }
        options_.faults.push_back(*rule);
        return true;
    }

    std::optional<std::string> Value(const std::string& option) {
        if (index_ + 1 >= args_.size()) {
            Fail(option + " needs a value");
            return std::nullopt;
        }
        // The cursor is left on the value, so args_[index_ - 1] in SetNumber and SetText names the
        // option.
        return args_[++index_];
    }

    template <typename Apply>
    bool SetNumber(const std::string& text, uint64_t min, uint64_t max, Apply apply) {
        const std::optional<uint64_t> value = Number(text, max);
        // The minimum is checked only after Number has applied the maximum; for example, --com 0
        // fails here with "out of range".
        if (!value || *value < min) {
            return Fail(args_[index_ - 1] + " out of range: " + text);
        }
        apply(*value);
        return true;
    }

    bool SetText(const std::string& text, size_t max, std::string& target) {
        // The limit counts bytes of the std::string, not characters.
        if (text.size() > max) {
            return Fail(args_[index_ - 1] + " is longer than " + std::to_string(max));
        }
        target = text;
        return true;
    }

    // Returns false so that callers can return Fail(...) in one statement.
    bool Fail(const std::string& reason) {
        error_ = reason;
        return false;
    }

    // A reference to the caller's vector, which must outlive the Parser; ParseSimOptions keeps the
    // Parser as a temporary within its own call.
    const std::vector<std::string>& args_;
    std::string& error_;
    size_t index_ = 0;
    SimOptions options_;
};

// One of pack's options with its value; false with the reason in error when it is refused.
bool TakePackOption(PackOptions& options, const std::string& option, const std::string& value,
                    std::string& error) {
    if (option == "--version") {
        if (value.size() > kMaxVersionLength) {
            error = option + " is longer than " + std::to_string(kMaxVersionLength);
            return false;
        }
        options.version = value;
    } else if (option == "--image") {
        options.imagePath = value;
    } else {  // --size
        // Only the number form is checked here; no size range is applied at this point.
        const std::optional<uint64_t> size = Number(value, SIZE_MAX);
        if (!size) {
            error = option + " is not a number: " + value;
            return false;
        }
        options.size = *size;
    }
    return true;
}

bool IsOption(const std::string& arg) {
    // A lone "-" is not an option, so it is taken as the output file name.
    return arg.size() > 1 && arg.starts_with('-');
}

}  // namespace

std::optional<PackOptions> ParsePackOptions(const std::vector<std::string>& args,
                                            std::string& error) {
    PackOptions options;
    // Options and the output file may come in any order; a second non-option argument is refused.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            options.help = true;
            return options;
        }
        if (!IsOption(arg)) {
            if (!options.outPath.empty()) {
                error = "one output file only: " + arg;
                return std::nullopt;
            }
            options.outPath = arg;
            continue;
        }
        if (std::ranges::find(kPackValueOptions, arg) == kPackValueOptions.end()) {
            error = "unknown option: " + arg;
            return std::nullopt;
        }
        // An option at the end of the arguments has no value to take.
        if (i + 1 >= args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        }
        if (!TakePackOption(options, arg, args[++i], error)) {
            return std::nullopt;
        }
    }
    if (options.outPath.empty()) {
        error = "pack needs an output file";
        return std::nullopt;
    }
    return options;
}

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    return Parser(args, error).Parse();
}

}  // namespace vm430::sim
