#pragma once

#include <cstdint>
#include <functional>

#include "Clock.h"

namespace vm430 {

// Time that moves only when something waits: a pause of five seconds takes no time at all.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint32_t startMs = 0) : now_(startMs) {}
    uint32_t NowMs() override { return now_; }
    void Sleep(uint32_t ms) override {
        if (OnSleep) {
            OnSleep(ms);
        }
        now_ += ms;
    }

    std::function<void(uint32_t ms)> OnSleep;  // told of every pause before it passes

private:
    uint32_t now_;
};

}  // namespace vm430
