#pragma once

#include "Clock.h"

namespace vm430 {

// The machine's monotonic clock, and pauses that block the calling thread.
class SteadyClock final : public Clock {
public:
    uint32_t NowMs() override;
    void Sleep(uint32_t ms) override;
};

}  // namespace vm430
