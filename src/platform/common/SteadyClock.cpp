/*
 * Reads and waits on std::chrono::steady_clock in milliseconds.
 */
#include "SteadyClock.h"

#include <chrono>
#include <thread>

namespace vm430 {

uint32_t SteadyClock::NowMs() {
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
    // Kept to 32 bits, the count wraps about every 49.7 days, but the unsigned difference of two
    // readings stays right across a wrap.
    return static_cast<uint32_t>(ms);
}

void SteadyClock::Sleep(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vm430
