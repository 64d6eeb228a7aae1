#pragma once

#include <functional>

#include "Clock.h"

namespace vm430::cli {

// The tool's clock: pauses in short slices that end early once a stop is requested, so that
// Ctrl-C never waits out a long pause. Time itself runs on unchanged, so every time-out of a
// call in flight still holds.
class InterruptibleClock final : public Clock {
public:
    static constexpr uint32_t kSliceMs = 10;

    InterruptibleClock(Clock& base, std::function<bool()> stopRequested)
        : base_(base), stopRequested_(std::move(stopRequested)) {}

    uint32_t NowMs() override { return base_.NowMs(); }
    void Sleep(uint32_t ms) override;

private:
    Clock& base_;
    std::function<bool()> stopRequested_;
};

}  // namespace vm430::cli
