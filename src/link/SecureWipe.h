#pragma once

#include <cstdint>
#include <span>

namespace vm430 {

// Zeroes bytes that held a secret. The writes go through a volatile pointer, so the compiler
// cannot drop them as stores to memory that is not read again.
inline void SecureWipe(std::span<uint8_t> bytes) {
    volatile uint8_t* const p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
}

}  // namespace vm430
