#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace vm430 {

// The cryptography the system offers: AES-128 (FIPS-197) block by block without padding, as the
// session cipher needs it, SHA-256 for telling firmware images apart, and a wipe for secrets.
// OpenSSL's libcrypto on Linux, the system's CNG (BCrypt) on Windows.

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesKeySize = 16;
inline constexpr size_t kSha256Size = 32;

enum class CipherDirection { Encrypt, Decrypt };

// AES-128 keyed for one direction; the key schedule lives in the system's own objects, which are
// wiped when this is destroyed.
class Aes128Block {
public:
    // Null when the system could not take the key.
    static std::unique_ptr<Aes128Block> Keyed(std::span<const uint8_t, kAesKeySize> key,
                                              CipherDirection direction);
    virtual ~Aes128Block() = default;
    // Transforms one block in place; false when the system failed (the block is then undefined).
    virtual bool Transform(std::span<uint8_t, kAesBlockSize> block) = 0;
};

using Sha256Digest = std::array<uint8_t, kSha256Size>;
// Nothing is returned on failure: an all-zero digest then stands for "could not be computed".
Sha256Digest Sha256(std::span<const uint8_t> bytes);

// Zeroes bytes that held a secret, in a way the compiler cannot drop as a dead store.
void SecureWipe(std::span<uint8_t> bytes);

}  // namespace vm430
