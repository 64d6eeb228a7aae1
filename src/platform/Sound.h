#pragma once

#include <cstdint>

namespace vm430 {

// A tone of the given pitch; the call returns when the tone has ended.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void Beep(uint32_t hz, uint32_t ms) = 0;
};

}  // namespace vm430
