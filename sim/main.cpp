// vm430-sim: a simulated VM430-QA7 module that appears as a COM port of this machine.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FirmwareImage.h"
#include "ModuleEngine.h"
#include "PortFolder.h"
#include "PseudoTerminal.h"
#include "RegularFile.h"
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
    SimServer server(*module, std::cout, options.quiet, options.com);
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

void PackError(const std::string& reason) {
    std::cerr << "vm430-sim pack: " << reason << "\n";
}

// A regular file's first limit bytes; nullopt after saying why not. A device such as /dev/zero
// never ends and a folder has no bytes, so only a regular file is read, and never past limit.
std::optional<Bytes> ReadImage(const std::string& path, size_t limit) {
    vm430::FileRefusal refusal = vm430::FileRefusal::None;
    const std::unique_ptr<vm430::ReadableFile> file = vm430::OpenRegularFile(path, refusal);
    const int openError = errno;
    if (refusal == vm430::FileRefusal::NotRegular) {
        PackError(path + " is not a regular file");
        return std::nullopt;
    }
    if (!file) {
        PackError("cannot read " + path + ": " + std::strerror(openError));
        return std::nullopt;
    }
    Bytes bytes(limit);
    const int64_t got = file->Read(bytes.data(), int64_t(limit));
    if (got < 0) {
        const int readError = errno;
        PackError("cannot read " + path + ": " + std::strerror(readError));
        return std::nullopt;
    }
    bytes.resize(size_t(got));
    return bytes;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file.flush());
}

// The raw image asked for, or the demo image; nullopt after saying why not.
std::optional<Bytes> ImageToPack(const vm430::sim::PackOptions& options) {
    using vm430::kMaxImageLength;
    const std::string loads = "; the tool loads 1 to " + std::to_string(kMaxImageLength) + " bytes";
    if (!options.imagePath.empty()) {
        // One byte more than the tool loads tells a file that is too long.
        std::optional<Bytes> image = ReadImage(options.imagePath, kMaxImageLength + 1);
        if (image && image->empty()) {
            PackError(options.imagePath + " is empty" + loads);
            return std::nullopt;
        }
        if (image && image->size() > kMaxImageLength) {
            PackError(options.imagePath + " holds more than " + std::to_string(kMaxImageLength) +
                      " bytes" + loads);
            return std::nullopt;
        }
        return image;
    }
    if (options.size == 0 || options.size > kMaxImageLength) {
        PackError("an image of " + std::to_string(options.size) + " bytes" + loads);
        return std::nullopt;
    }
    std::optional<Bytes> image = vm430::sim::DemoImage(options.size, options.version);
    if (!image) {
        PackError(std::to_string(options.size) + " bytes cannot hold the version text at " +
                  std::to_string(vm430::sim::kDemoVersionOffset));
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
    if (options->help) {
        std::cout << vm430::sim::kSimUsage;
        return 0;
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
    if (options->help) {
        std::cout << vm430::sim::kSimUsage;
        return 0;
    }
    bool madeFolder = false;
    if (!vm430::EnsurePortFolder(&madeFolder)) {
        std::cerr << "vm430-sim: the port folder " << vm430::PortFolderPath()
                  << " is missing or may be written by others\n";
        return 1;
    }
    StopOnSignals();
    const int status = Serve(*options);
    // A folder this simulator made goes with it, unless another one still has a link there.
    if (madeFolder) {
        vm430::RemoveEmptyPortFolder();
    }
    return status;
}
