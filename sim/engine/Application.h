#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "Faults.h"
#include "FrameLog.h"
#include "Line.h"
#include "ModuleProtocol.h"
#include "ModuleState.h"
#include "SessionCipher.h"

namespace vm430::sim {

// The module's application: what it answers to each command of the application protocol from
// the state it holds (S/N, version, exciter, banks, PIN), with the session key it agrees with
// the host. Factory default restores the exciter; the firmware-update command restarts the
// module towards its boot loader.
class Application {
public:
    Application(ModuleState& state, Line& line, FrameLog& log, FaultPlan& faults,
                Restarts& restarts, uint32_t seed);

    // A whole application frame that arrived from startNs to endNs.
    void Take(const std::vector<uint8_t>& frame, uint64_t startNs, uint64_t endNs);
    // A restart forgets the session key.
    void Forget();
    // The application comes up after a restart.
    void Start();

private:
    using Bytes = std::vector<uint8_t>;
    using Payload = std::span<const uint8_t>;

    Bytes Answer(uint8_t command, uint8_t sub, Payload payload, uint64_t endNs);
    Bytes Exciter(uint8_t sub, Payload payload);
    Bytes KeyHalf();
    Bytes AcceptHostHalf(Payload payload);
    Bytes Encrypted(const Field16& field) const;
    Bytes WriteUserData(Payload payload);
    Bytes SetUserPin(Payload payload);
    Bytes ClearUserData(Payload payload);
    Bytes FactoryCommand(uint8_t sub, Payload payload, uint64_t endNs);
    void FactoryDefault();
    void Send(uint8_t command, uint8_t sub, const Bytes& data, uint64_t endNs,
              const FaultRule* fault);

    ModuleState& state_;
    Line& line_;
    FrameLog& log_;
    FaultPlan& faults_;
    Restarts& restarts_;
    std::mt19937 random_;
    SessionCipher cipher_;
    std::array<uint8_t, kKeyHalfSize> moduleHalf_{};
    bool halfSent_ = false;
    bool keyAgreed_ = false;
};

}  // namespace vm430::sim
