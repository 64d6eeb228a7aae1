#pragma once

#include "SecureRandom.h"

namespace vm430 {

// The operating system's cryptographic generator.
class SystemRandom final : public SecureRandom {
public:
    bool Fill(std::span<uint8_t> bytes) override;
};

}  // namespace vm430
