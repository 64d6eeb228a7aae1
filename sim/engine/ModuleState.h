#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ModuleProtocol.h"

namespace vm430::sim {

using Field16 = std::array<uint8_t, kFieldSize>;

// A text as the module keeps it: its bytes, zero-filled to 16, cut at 16.
inline Field16 TextField(std::string_view text) {
    Field16 field{};
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
    return field;
}

enum class Mode { Application, Restarting, BootLoader };

// What a module holds. Tests read and set it directly.
struct ModuleState {
    std::string serialNumber = "QA701F2C";    // sent as an 8-byte field
    std::string version = "VM430-QA7 V1.00";  // sent as a 16-byte field
    uint8_t exciterDelay = 50;                // units of 10 ms
    uint8_t exciterIdHigh = 0x1F;
    uint8_t exciterIdLow = 0x2C;
    uint8_t exciterEnabled = 1;
    std::array<Field16, kUserBanks> userBanks{};
    std::array<Field16, kPexoraEntries> pexoraEntries{};
    Field16 userPin = TextField("3917505826473158");
    size_t nextUserBank = 0;  // the bank that the next written record fills
    Mode mode = Mode::Application;
    // The firmware in the image store. Empty: the factory firmware, whose bytes are not
    // modelled and whose version is the text above.
    std::vector<uint8_t> image;
    bool imageVerified = true;
};

struct ModuleTiming {
    uint64_t answerNs = 500'000;         // from the end of a command to the answer's start
    uint64_t restartNs = 1'500'000'000;  // from the end of the answer that starts a restart
};

// How the application and the boot loader restart the module: towards a target, or at once
// into whatever the image store allows, as on a power cut. A restart forgets a download in
// progress and the session key.
class Restarts {
public:
    virtual void Restart(uint64_t fromNs, Mode target) = 0;
    virtual void PowerCut(uint64_t atNs) = 0;

protected:
    ~Restarts() = default;
};

}  // namespace vm430::sim
