// vm430-qa7: the VM430-QA7 service tool for scripts, service benches and production lines.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"
#include "ExitCode.h"
#include "Interrupt.h"
#include "InterruptibleClock.h"
#include "MachineSettings.h"
#include "Options.h"
#include "PortList.h"
#include "SteadyClock.h"
#include "SystemFacts.h"
#include "SystemRandom.h"
#include "Usage.h"

namespace vm430::cli {

namespace {

// The record is opened before any port is, so that a record that cannot be kept stops the run
// before it starts.
bool OpenRecord(const Invocation& invocation, std::unique_ptr<Record>& record) {
    // With no --record path no record is kept: record stays null, so the tool is given a null
    // record pointer and the run goes on.
    if (invocation.recordPath.empty()) {
        return true;
    }
    std::string error;
    std::unique_ptr<LineFile> file = OpenLineFile(invocation.recordPath, error);
    if (!file) {
        // The reason comes from OpenLineFile. The status UsageError returns is dropped because Run
        // returns kExitUsage itself.
        UsageError(std::cerr, "--record " + invocation.recordPath + ": " + error);
        return false;
    }
    record = std::make_unique<Record>(std::move(file), VM430_VERSION);
    return true;
}

// The ports of a command on one module: --port, or the one the window stored.
bool ChooseOnePort(const Invocation& invocation, PortChoice& choice) {
    // Ports given on the command line win over the stored one, and all of them are kept, not just
    // the first.
    if (!invocation.ports.empty()) {
        choice.ports = invocation.ports;
        return true;
    }
    // A stored port of 0 counts as no port stored.
    if (choice.storedPort == 0) {
        UsageError(std::cerr, "no --port given, and the window has no port stored (ScanCommNo)");
        return false;
    }
    choice.ports = {choice.storedPort};
    return true;
}

int Dispatch(Tool& tool, const Invocation& invocation) {
    // Ports, Doctor, Inspect and Scan never look at choice. Update replaces its ports but keeps
    // the stored port for RunUpdate.
    PortChoice choice{invocation.ports, StoredPort(tool.settings)};
    switch (invocation.command) {
        case Command::Ports:
            return RunPorts(tool);
        case Command::Doctor:
            return RunDoctor(tool);
        case Command::Inspect:
            return RunInspect(tool, invocation.file);
        case Command::Scan:
            // Scan without --port goes through every port AllPorts gives.
            return RunScan(tool, invocation.ports.empty() ? AllPorts() : invocation.ports);
        case Command::Update:
            // Without --all the given ports are used as they are, even if none were given;
            // RunUpdate is told which case applies.
            choice.ports = invocation.allPorts ? AllPorts() : invocation.ports;
            return RunUpdate(tool, choice, invocation.allPorts, invocation.file);
        default:
            break;
    }
    // Every command not handled in the switch works on one module and needs a port first.
    if (!ChooseOnePort(invocation, choice)) {
        return kExitUsage;
    }
    if (invocation.command == Command::Info) {
        return RunInfo(tool, choice, invocation.userData);
    }
    if (invocation.command == Command::SetExciter) {
        return RunSetExciter(tool, choice, invocation.exciter);
    }
    // Any command other than Info or SetExciter that reaches here runs the factory default.
    return RunFactoryDefault(tool, choice);
}

int Run(const Invocation& invocation) {
    std::unique_ptr<Record> record;
    if (!OpenRecord(invocation, record)) {
        return kExitUsage;
    }
    // The interrupt handler goes in only after the record has opened. InterruptRequested is given
    // to the clock and again to the tool as stopRequested.
    CatchInterrupt();
    SteadyClock steady;
    InterruptibleClock clock(steady, InterruptRequested);
    // --json sends JSON lines to stdout. Otherwise the people output gets both streams, whether
    // stdout is a terminal, and a function for its width.
    const std::unique_ptr<Output> output =
        invocation.json
            ? JsonLinesOutput(std::cout)
            : PeopleOutput(std::cout, std::cerr, StandardOutputIsTerminal(), StandardOutputColumns);
    const std::unique_ptr<SettingsStore> settings = MachineSettingsStore();
    SystemRandom random;
    // Tool refers to locals of Run, and portsForThread captures clock by reference, so nothing
    // Dispatch starts may keep them past Run's return.
    Tool tool{.clock = clock,
              .output = *output,
              .record = record.get(),
              .settings = *settings,
              .random = random,
              .trace = WireTrace::Process("cli"),
              .stopRequested = InterruptRequested,
              .portsForThread = [&clock] { return PortsForAnyThread(clock); }};
    return Dispatch(tool, invocation);
}

}  // namespace

}  // namespace vm430::cli

int main(int argc, char** argv) {
    // argv[0], the program's own name, is left out.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const vm430::cli::Parsed parsed = vm430::cli::ParseArguments(arguments, std::cout, std::cerr);
    // With no invocation the parser has already ended the run, and its exit code is returned as it
    // is.
    if (!parsed.invocation) {
        return parsed.exitCode;
    }
    return vm430::cli::Run(*parsed.invocation);
}
