/*
 * Sleeps in slices of at most kSliceMs and checks for a stop before each slice.
 */
#include "InterruptibleClock.h"

#include <algorithm>

namespace vm430::cli {

void InterruptibleClock::Sleep(uint32_t ms) {
    const uint32_t start = base_.NowMs();
    // Elapsed time comes from the base clock, and the unsigned difference stays right even when
    // its counter wraps; ms of 0 sleeps not at all.
    for (uint32_t slept = 0; slept < ms && !stopRequested_(); slept = base_.NowMs() - start) {
        base_.Sleep(std::min(kSliceMs, ms - slept));
    }
}

}  // namespace vm430::cli
