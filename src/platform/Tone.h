#pragma once

#include <cstdint>
#include <vector>

namespace vm430 {

// Plays the tone on the machine's sound output; false when there is none to play it on.
bool PlayTone(uint32_t hz, uint32_t ms);

// One tone as signed 16-bit mono samples: a sine with short ramps at both ends so that it
// starts and stops without a click. A pitch the rate can't carry gives silence.
std::vector<int16_t> RenderTone(uint32_t hz, uint32_t ms, uint32_t sampleRate);

}  // namespace vm430
