#pragma once

#include <cstdint>

namespace vm430 {

class Clock;

// A tone of the given pitch; the call returns when the tone has ended.
class Sound {
public:
    virtual ~Sound() = default;
    virtual void Beep(uint32_t hz, uint32_t ms) = 0;
};

// Plays through the sound system's default output. Without a usable output it keeps
// silent and still takes the tone's length, so an operation's timing does not change.
class SystemSound final : public Sound {
public:
    explicit SystemSound(Clock& clock) : clock_(clock) {}
    void Beep(uint32_t hz, uint32_t ms) override;

private:
    Clock& clock_;
};

// Plays the tone on the machine's sound output; false when there is none to play it on.
bool PlayTone(uint32_t hz, uint32_t ms);

}  // namespace vm430
