#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "SerialPort.h"
#include "ModuleEngine.h"

namespace vm430 {

// Serial ports on the virtual clock with simulated modules behind them. Bytes travel at the
// pace of a 115200 8N1 line in both directions; a wait for a byte moves the clock to its
// arrival, so a whole scan runs in microseconds of real time.
class SimulatedPorts final : public SerialPorts {
public:
    explicit SimulatedPorts(Clock& clock) : clock_(clock) {}

    // A module on COMn; the engine must outlive the ports.
    void Attach(int number, sim::ModuleEngine& module);
    // A port that exists but cannot be opened, for the reason given.
    void Refuse(int number, OpenError why);
    // COMn disappears, as an adapter pulled out does, once its module has received frames more
    // frames: what the host writes after that goes nowhere, and the port no longer opens.
    void UnplugAfter(int number, size_t frames);

    OpenedPort Open(int number, std::string_view settings) override;
    std::string DeviceName(int number) override;

    // Time on the line, in nanoseconds since the ports were made.
    uint64_t NowNs();

    std::vector<int> OpenRequests;  // every COM number asked for, in order

private:
    struct Line {
        sim::ModuleEngine* module = nullptr;
        bool open = false;
        OpenError refusal = OpenError::None;
        std::optional<size_t> unplugAtFrames;  // frames received in all when it disappears
        bool unplugged = false;

        bool Unplugged();
    };
    class Port;

    Clock& clock_;
    std::map<int, Line> lines_;
    uint64_t nowNs_ = 0;
    uint32_t lastMs_ = 0;
    bool started_ = false;
};

}  // namespace vm430
