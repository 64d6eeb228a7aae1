#pragma once

#include <openssl/crypto.h>

#include <cstdint>
#include <span>

namespace vm430 {

// Zeroes bytes that held a secret, in a way the compiler cannot drop as a store to memory that
// is not read again.
inline void SecureWipe(std::span<uint8_t> bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace vm430
