#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vm430::cli {

enum class Command { Ports, Scan, Info, SetExciter, FactoryDefault, Update, Inspect, Doctor };

// What set-exciter is asked to change; a parameter left out keeps the module's value.
struct ExciterChange {
    std::optional<uint8_t> delay;  // units of 10 ms, as the module takes it
    std::optional<uint16_t> id;
    std::optional<bool> enabled;
};

// A command line the tool accepted.
struct Invocation {
    Command command = Command::Scan;
    std::vector<int> ports;  // empty: the command's default
    bool allPorts = false;   // update --all
    bool json = false;
    std::string recordPath;  // empty: no record
    bool userData = false;   // info --user
    ExciterChange exciter;
    std::string file;  // the .ZFW of update and inspect
};

// The arguments read: an invocation to run, or the exit status when there is nothing to run
// (--help, --version, or a usage error, said on err).
struct Parsed {
    std::optional<Invocation> invocation;
    int exitCode = 0;
};
Parsed ParseArguments(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err);

// The exciter delay in milliseconds as the module takes it (units of 10 ms): 100 to 2500, a
// multiple of 10.
std::optional<uint8_t> ParseDelayMs(std::string_view text, std::string& error);
// The exciter ID, 1 to 4 hexadecimal digits (an 0x before them is allowed), 0001 to FFFF.
std::optional<uint16_t> ParseExciterId(std::string_view text, std::string& error);

}  // namespace vm430::cli
