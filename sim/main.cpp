// vm430-sim: a simulated VM430-QA7 module that appears as a COM port of this machine.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ModuleEngine.h"
#include "PortFolder.h"
#include "PseudoTerminal.h"
#include "SimOptions.h"
#include "SimServer.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

void StopOnSignals() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signal, RequestStop);
    }
}

std::unique_ptr<vm430::sim::ModuleEngine> MakeModule(const vm430::sim::SimOptions& options) {
    auto module =
        std::make_unique<vm430::sim::ModuleEngine>(options.state, options.timing, options.seed);
    for (const vm430::sim::FaultRule& rule : options.faults) {
        module->AddFault(rule);
    }
    return module;
}

// Serves the module on a fresh line until a stop; a hang-up fault plugs in a new line.
int Serve(const vm430::sim::SimOptions& options) {
    using vm430::sim::SimServer;
    const auto module = MakeModule(options);
    SimServer server(*module, std::cout, options.quiet);
    for (;;) {
        const auto line = vm430::PseudoTerminal::Open();
        if (!line) {
            std::cerr << "vm430-sim: no pseudo-terminal available\n";
            return 1;
        }
        if (!vm430::LinkPort(options.com, line->SlavePath())) {
            std::cerr << "vm430-sim: COM" << options.com << " is taken in "
                      << vm430::PortFolderPath() << "\n";
            return 1;
        }
        std::cout << "VM430-QA7 module S/N " << options.state.serialNumber << ", version \""
                  << options.state.version << "\" on COM" << options.com << " = "
                  << line->SlavePath() << std::endl;
        const SimServer::Ending ending = server.Serve(*line, stopRequested);
        vm430::UnlinkPort(options.com, line->SlavePath());
        if (ending == SimServer::Ending::Stopped) {
            return 0;
        }
        std::cout << "line hung up; plugging in a new one" << std::endl;
        module->ReconnectLine();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const std::optional<vm430::sim::SimOptions> options = vm430::sim::ParseSimOptions(args, error);
    if (!options) {
        std::cerr << "vm430-sim: " << error << "\n" << vm430::sim::kSimUsage;
        return 2;
    }
    if (!vm430::EnsurePortFolder()) {
        std::cerr << "vm430-sim: the port folder " << vm430::PortFolderPath()
                  << " is missing or may be written by others\n";
        return 1;
    }
    StopOnSignals();
    return Serve(*options);
}
