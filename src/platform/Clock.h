#pragma once

#include <cstdint>

namespace vm430 {

// Time as the protocol sees it: a millisecond counter that wraps every 2^32 ms, and pauses.
class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t NowMs() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

}  // namespace vm430
