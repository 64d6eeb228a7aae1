#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModuleEngine.h"

namespace vm430::sim {

// What `vm430-sim` is asked to be: which COM number, which module, which faults.
struct SimOptions {
    int com = 0;
    ModuleState state = ModuleEngine::DefaultState();
    ModuleTiming timing;
    std::vector<FaultRule> faults;
    uint32_t seed = 1;
    bool quiet = false;
    bool help = false;  // --help: the usage, and nothing else
};

// Parses the arguments after the program name; nullopt with a reason in error.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error);

// What `vm430-sim pack` is asked to write: a .ZFW file of a raw image, or of a demo image.
struct PackOptions {
    std::string version = "VM430-QA7 V1.10";
    size_t size = 13312;
    std::string imagePath;  // empty: the demo image
    std::string outPath;
    bool help = false;  // --help: the usage, and nothing else
};

// Parses the arguments after "pack"; nullopt with a reason in error.
std::optional<PackOptions> ParsePackOptions(const std::vector<std::string>& args,
                                            std::string& error);

extern const char* const kSimUsage;

}  // namespace vm430::sim
