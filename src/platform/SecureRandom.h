#pragma once

#include <cstdint>
#include <span>

namespace vm430 {

// Unpredictable bytes for key material.
class SecureRandom {
public:
    virtual ~SecureRandom() = default;
    // Fills all of bytes; false when the system could not.
    virtual bool Fill(std::span<uint8_t> bytes) = 0;
};

}  // namespace vm430
