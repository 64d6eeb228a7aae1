#pragma once

#include <functional>
#include <span>
#include <vector>

#include "MessagePump.h"
#include "SecureRandom.h"

namespace vm430 {

// Counts the calls and delivers nothing: tests drive the window's events themselves, and may
// look at the window each time it would have painted. A flush of input runs OnFlushInput, which
// the window's fakes set to deliver the clicks and keys a test posted, as the window system
// would deliver what the user did meanwhile.
class CountingMessagePump final : public MessagePump {
public:
    void ProcessMessages() override {
        ++Calls;
        if (OnCall) {
            OnCall();
        }
    }
    void FlushInput() override {
        ++InputFlushes;
        if (OnFlushInput) {
            OnFlushInput();
        }
    }
    int Calls = 0;
    int InputFlushes = 0;
    std::function<void()> OnCall;
    std::function<void()> OnFlushInput;
};

// Known bytes in place of the system's generator, so a test can tell what was drawn.
class ScriptedRandom final : public SecureRandom {
public:
    bool Fill(std::span<uint8_t> bytes) override {
        if (Fails) {
            return false;
        }
        for (uint8_t& byte : bytes) {
            byte = NextByte++;
        }
        Draws.emplace_back(bytes.begin(), bytes.end());
        return true;
    }

    uint8_t NextByte = 0xA0;  // the bytes handed out count up from here
    bool Fails = false;
    std::vector<std::vector<uint8_t>> Draws;
};

}  // namespace vm430
