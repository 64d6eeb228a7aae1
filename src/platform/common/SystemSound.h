#pragma once

#include "Clock.h"
#include "Sound.h"

namespace vm430 {

// Plays through the sound system's default output. Without a usable output it keeps
// silent and still takes the tone's length, so an operation's timing does not change.
class SystemSound final : public Sound {
public:
    explicit SystemSound(Clock& clock) : clock_(clock) {}
    void Beep(uint32_t hz, uint32_t ms) override;

private:
    Clock& clock_;
};

}  // namespace vm430
