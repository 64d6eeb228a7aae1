/*
 * Renders a sine tone as 16-bit samples at 0.4 of full scale, with a 5 ms linear fade at each end.
 */
#include "Tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vm430 {

namespace {

constexpr double kAmplitude = 0.4 * 32767.0;
constexpr uint32_t kRampMs = 5;

}  // namespace

std::vector<int16_t> RenderTone(uint32_t hz, uint32_t ms, uint32_t sampleRate) {
    // At 48000 Hz, 100 ms gives 4800 samples; the product is taken in 64 bits.
    const size_t count = static_cast<size_t>(uint64_t{sampleRate} * ms / 1000);
    std::vector<int16_t> samples(count, 0);
    // A tone of zero hertz, or of at least half the rate, stays silent but keeps its full length.
    if (hz == 0 || hz * 2 >= sampleRate) {
        return samples;
    }
    const size_t ramp =
        std::max<size_t>(1, std::min(count / 2, size_t{sampleRate} * kRampMs / 1000));
    const double step = 2.0 * std::numbers::pi * hz / sampleRate;
    for (size_t i = 0; i < count; ++i) {
        // With a ramp of 240 samples, sample 120 gets an envelope of 0.5, and both end samples get
        // 0.
        const size_t edge = std::min(i, count - 1 - i);
        const double envelope = std::min(1.0, static_cast<double>(edge) / ramp);
        samples[i] = static_cast<int16_t>(std::lround(kAmplitude * envelope * std::sin(step * i)));
    }
    return samples;
}

}  // namespace vm430
