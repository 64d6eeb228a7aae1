// vm430-sim: a simulated VM430-QA7 module that appears as a COM port of this machine.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "FirmwareImage.h"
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

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> ReadImage(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file.flush());
}

// The raw image asked for, or the demo image; nullopt after saying why not.
std::optional<Bytes> ImageToPack(const vm430::sim::PackOptions& options) {
    using vm430::kMaxImageLength;
    std::optional<Bytes> image;
    if (!options.imagePath.empty()) {
        image = ReadImage(options.imagePath);
        if (!image) {
            std::cerr << "vm430-sim pack: cannot read " << options.imagePath << "\n";
            return std::nullopt;
        }
    }
    const size_t size = image ? image->size() : options.size;
    if (size == 0 || size > kMaxImageLength) {
        std::cerr << "vm430-sim pack: an image of " << size << " bytes; the tool loads 1 to "
                  << kMaxImageLength << "\n";
        return std::nullopt;
    }
    if (!image) {
        image = vm430::sim::DemoImage(size, options.version);
        if (!image) {
            std::cerr << "vm430-sim pack: " << size << " bytes cannot hold the version text at "
                      << vm430::sim::kDemoVersionOffset << "\n";
        }
    }
    return image;
}

// vm430-sim pack: 2 for an image it will not pack, 1 when the file cannot be written.
int Pack(const std::vector<std::string>& args) {
    std::string error;
    const std::optional<vm430::sim::PackOptions> options =
        vm430::sim::ParsePackOptions(args, error);
    if (!options) {
        std::cerr << "vm430-sim pack: " << error << "\n" << vm430::sim::kSimUsage;
        return 2;
    }
    const std::optional<Bytes> image = ImageToPack(*options);
    if (!image) {
        return 2;
    }
    if (!WriteFile(options->outPath, *vm430::sim::PackZfw(*image))) {
        std::cerr << "vm430-sim pack: cannot write " << options->outPath << "\n";
        return 1;
    }
    std::cout << "packed " << image->size() << " bytes, version \""
              << vm430::sim::DerivedVersion(*image) << "\", into " << options->outPath << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args.front() == "pack") {
        return Pack(std::vector<std::string>(args.begin() + 1, args.end()));
    }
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
