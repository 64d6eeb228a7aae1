/*
 * Turns the command line into an Invocation in two passes. CLI11 binds options either straight
 * into the Invocation or, when they need checking, as strings into Raw. ParseArguments first
 * refuses an unknown command word itself, then lets CLI11 parse, picks the parsed subcommand and
 * hands Raw to Complete, which parses ports, delay and ID and enforces the rules that depend on
 * the command. Help and version end the run with CLI11's status; any other problem becomes a usage
 * error.
 */
#include "Options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <utility>
#include <vector>

#include "ModuleProtocol.h"
#include "PortList.h"
#include "Usage.h"

namespace vm430::cli {

namespace {

// Shown at the end of every --help text.
constexpr const char* kFooter =
    "Exit status: 0 done, 1 an operation failed on a module, 2 usage error (nothing sent), "
    "3 no module or no usable port, 130 interrupted.";

// The strings CLI11 fills in, checked once it has parsed.
struct Raw {
    // Optional so that an absent --port is told apart from a given one; only a given list is
    // parsed.
    std::optional<std::string> ports;
    // Kept as text: empty means not given, and Complete parses the rest.
    std::string delay;
    std::string id;
    // The two flags exclude each other at parse time; either one sets ExciterChange::enabled.
    bool enable = false;
    bool disable = false;
};

// Each subcommand with the command it stands for.
using Subcommands = std::vector<std::pair<CLI::App*, Command>>;

constexpr const char* kOnePortHelp = "The module's port (default: the window's stored port)";

// Each subcommand gets its own --port, all writing into the same Raw::ports; only the chosen
// subcommand parses, so they never clash.
void AddPortOption(CLI::App& command, Raw& raw, const char* help) {
    command.add_option("--port", raw.ports, help)->type_name("LIST");
}

CLI::App* AddScan(CLI::App& app, Raw& raw) {
    CLI::App* scan = app.add_subcommand(
        "scan", "Finds modules on the ports (all at once): S/N and version, or why not.");
    AddPortOption(*scan, raw, "Ports to scan: 3, 1,4,7 or 1-8, COM1 to COM256 (default 1-16)");
    return scan;
}

CLI::App* AddInfo(CLI::App& app, Invocation& invocation, Raw& raw) {
    CLI::App* info =
        app.add_subcommand("info", "S/N, version and exciter parameters of one module.");
    AddPortOption(*info, raw, kOnePortHelp);
    // Bound straight into the invocation: a flag needs no further checking.
    info->add_flag("--user", invocation.userData,
                   "Also the 16 user-data banks and the 8 Pexora entries");
    return info;
}

CLI::App* AddSetExciter(CLI::App& app, Raw& raw) {
    CLI::App* set = app.add_subcommand(
        "set-exciter", "Writes the exciter parameters, keeping those not given, and reads back.");
    AddPortOption(*set, raw, kOnePortHelp);
    // Both are taken as strings, so range and step can be checked with the tool's own messages.
    set->add_option("--delay-ms", raw.delay, "Delay, 100 to 2500 in steps of 10")->type_name("MS");
    set->add_option("--id", raw.id, "Exciter ID, 1 to FFFF")->type_name("HEX");
    CLI::Option* enable = set->add_flag("--enable", raw.enable, "Enable");
    CLI::Option* disable = set->add_flag("--disable", raw.disable, "Disable");
    // CLI11 refuses both flags together, so Complete never sees enable and disable at once.
    enable->excludes(disable);
    return set;
}

CLI::App* AddFactoryDefault(CLI::App& app, Raw& raw) {
    CLI::App* restore = app.add_subcommand(
        "factory-default", "Restores the module's factory defaults and reads them back.");
    AddPortOption(*restore, raw, kOnePortHelp);
    return restore;
}

CLI::App* AddUpdate(CLI::App& app, Invocation& invocation, Raw& raw) {
    CLI::App* update = app.add_subcommand(
        "update", "Updates the firmware of modules from a .ZFW file, all modules at once.");
    // required() makes CLI11 itself refuse update or inspect without a file.
    update->add_option("FILE", invocation.file, "The .ZFW firmware file")->required();
    CLI::Option* port =
        update->add_option("--port", raw.ports, "Ports: 3, 1,4,7 or 1-8, COM1 to COM256")
            ->type_name("LIST");
    CLI::Option* all =
        update->add_flag("--all", invocation.allPorts, "Every module on COM1 to COM16");
    // Either --port or --all, not both; having neither is caught in Complete.
    port->excludes(all);
    return update;
}

CLI::App* AddInspect(CLI::App& app, Invocation& invocation) {
    CLI::App* inspect =
        app.add_subcommand("inspect", "Tells what a .ZFW file holds, without touching a port.");
    inspect->add_option("FILE", invocation.file, "The .ZFW firmware file")->required();
    return inspect;
}

// Each subcommand is created once and its pointer kept beside its Command; ChosenCommand and
// KnownCommand both walk this list.
Subcommands AddSubcommands(CLI::App& app, Invocation& invocation, Raw& raw) {
    return {
        {app.add_subcommand(
             "ports", "Lists COM1 to COM16: the device, whether it exists and may be opened."),
         Command::Ports},
        {AddScan(app, raw), Command::Scan},
        {AddInfo(app, invocation, raw), Command::Info},
        {AddSetExciter(app, raw), Command::SetExciter},
        {AddFactoryDefault(app, raw), Command::FactoryDefault},
        {AddUpdate(app, invocation, raw), Command::Update},
        {AddInspect(app, invocation), Command::Inspect},
        {app.add_subcommand("doctor",
                            "Finds what stands between this user and a module, with the remedy."),
         Command::Doctor},
    };
}

// require_subcommand(1) leaves exactly one parsed.
Command ChosenCommand(const Subcommands& commands) {
    for (const auto& [subcommand, command] : commands) {
        if (subcommand->parsed()) {
            return command;
        }
    }
    // Reached only if no subcommand was parsed.
    return Command::Scan;
}

// These commands talk to a single module, so --port must name exactly one.
bool TakesOnePort(Command command) {
    return command == Command::Info || command == Command::SetExciter ||
           command == Command::FactoryDefault;
}

// What CLI11 cannot check: the port list, the exciter values and the choices that go together.
bool Complete(Invocation& invocation, const Raw& raw, std::string& error) {
    if (raw.ports) {
        const std::optional<std::vector<int>> ports = ParsePortList(*raw.ports, error);
        if (!ports) {
            return false;
        }
        // For example --port 1-8 with info gives eight ports and is refused; scan and update take
        // the whole list.
        if (TakesOnePort(invocation.command) && ports->size() != 1) {
            error = "--port takes one port here";
            return false;
        }
        // Set only when --port was given; otherwise ports stays empty and the command uses its
        // default.
        invocation.ports = *ports;
    }
    // The assignment yields the parsed optional, so a failed parse leaves delay empty and ends
    // here with the error set by ParseDelayMs.
    if (!raw.delay.empty() && !(invocation.exciter.delay = ParseDelayMs(raw.delay, error))) {
        return false;
    }
    if (!raw.id.empty() && !(invocation.exciter.id = ParseExciterId(raw.id, error))) {
        return false;
    }
    if (raw.enable || raw.disable) {
        // True for --enable, false for --disable; with neither, enabled stays unset and the module
        // keeps its value.
        invocation.exciter.enabled = raw.enable;
    }
    const ExciterChange& change = invocation.exciter;
    // At least one parameter must be asked for; an empty set-exciter is refused before any port is
    // touched.
    if (invocation.command == Command::SetExciter && !change.delay && !change.id &&
        !change.enabled) {
        error = "set-exciter needs --delay-ms, --id, --enable or --disable";
        return false;
    }
    // update has no default ports: the user names them or says --all.
    if (invocation.command == Command::Update && invocation.ports.empty() && !invocation.allPorts) {
        error = "update needs --port LIST or --all";
        return false;
    }
    return true;
}

// The first word that is not an option or the value of --record: the command.
std::optional<std::string> CommandWord(const std::vector<std::string>& arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Skips the file name after --record, which could otherwise be taken for a command;
        // --record=FILE is one word starting with a dash and is skipped anyway.
        if (arguments[i] == "--record") {
            ++i;
        } else if (!arguments[i].starts_with("-")) {
            return arguments[i];
        }
    }
    return std::nullopt;
}

// CLI11 would only say that a command is required; the user is told which word it took for one.
bool KnownCommand(const Subcommands& commands, const std::vector<std::string>& arguments,
                  std::string& error) {
    const std::optional<std::string> word = CommandWord(arguments);
    if (!word) {
        // No command word at all: require_subcommand lets CLI11 report that a command is missing.
        return true;
    }
    for (const auto& [subcommand, command] : commands) {
        if (subcommand->get_name() == *word) {
            return true;
        }
    }
    // The list of commands is written out here, not taken from the subcommands.
    error = "unknown command \"" + *word + "\" (commands: ports, scan, info, set-exciter, " +
            "factory-default, update, inspect, doctor)";
    return false;
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err) {
    CLI::App app("Service tool for VM430-QA7 modules on COM1 to COM16, for scripts and benches.",
                 "vm430-qa7");
    app.set_version_flag("--version", VM430_VERSION);
    app.footer(kFooter);
    // Exactly one subcommand, which ChosenCommand relies on.
    app.require_subcommand(1);
    // fallthrough lets global options such as --json and --record also be given after the
    // subcommand.
    app.fallthrough();
    Invocation invocation;
    Raw raw;
    app.add_flag("--json", invocation.json, "JSON Lines on standard output, one object per event");
    std::optional<std::string> record;
    app.add_option("--record", record, "Append a service record line per module")
        ->type_name("FILE");
    const Subcommands commands = AddSubcommands(app, invocation, raw);
    std::string error;
    // Checked before CLI11 parses, so the user is told which word was taken for a command.
    if (!KnownCommand(commands, arguments, error)) {
        return {std::nullopt, UsageError(err, error)};
    }
    // CLI11 parses argc/argv with the program name first; the pointers point into arguments, which
    // outlives the parse.
    std::vector<const char*> argv{"vm430-qa7"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp& help) {
        // Help and version are written to out and end the run with CLI11's exit status; no
        // invocation is returned.
        return {std::nullopt, app.exit(help, out, err)};
    } catch (const CLI::CallForVersion& version) {
        return {std::nullopt, app.exit(version, out, err)};
    } catch (const CLI::ParseError& error) {
        return {std::nullopt, UsageError(err, error.what())};
    }
    invocation.command = ChosenCommand(commands);
    // --record given with an empty name is refused; absent, it leaves recordPath empty, which
    // means no record.
    if (record && record->empty()) {
        return {std::nullopt, UsageError(err, "--record needs a file name")};
    }
    invocation.recordPath = record.value_or("");
    if (!Complete(invocation, raw, error)) {
        return {std::nullopt, UsageError(err, error)};
    }
    return {invocation, 0};
}

std::optional<uint8_t> ParseDelayMs(std::string_view text, std::string& error) {
    int ms = 0;
    const char* end = text.data() + text.size();
    // from_chars must consume the whole text, so "250ms" or " 250" fail. With the 10 ms unit the
    // message names, 250 gives 25, while 255 fails the remainder check.
    const auto [stop, problem] = std::from_chars(text.data(), end, ms);
    const int unit = exciter::kDelayUnitMs;
    // The range is checked in milliseconds, the module's limits times the unit.
    if (text.empty() || problem != std::errc() || stop != end || ms < exciter::kMinDelay * unit ||
        ms > exciter::kMaxDelay * unit || ms % unit != 0) {
        error = "--delay-ms " + std::string(text) + ": the delay is 100 to 2500 ms in steps of 10";
        return std::nullopt;
    }
    // Exact after the remainder check: the count of units the module takes.
    return static_cast<uint8_t>(ms / unit);
}

std::optional<uint16_t> ParseExciterId(std::string_view text, std::string& error) {
    std::string_view digits = text;
    // An optional 0x or 0X goes first; "0x" alone leaves no digits and is refused below.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
    }
    // Leading zeros count for nothing, as in every other number the tool takes.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    unsigned value = 0;
    const char* end = digits.data() + digits.size();
    // Only hex digits parse; after leading zeros are dropped, "00001" gives 1, "10000" has five
    // digits and fails, and "0" or "0000" end as "0" and fail as zero.
    const auto [stop, problem] = std::from_chars(digits.data(), end, value, 16);
    if (digits.empty() || digits.size() > 4 || problem != std::errc() || stop != end ||
        value == 0) {
        error = "--id " + std::string(text) + ": the ID is 1 to FFFF in hexadecimal";
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

}  // namespace vm430::cli
