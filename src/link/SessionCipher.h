#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vm430 {

// AES-128 (FIPS-197) in electronic-codebook fashion over the session key that each scan agrees
// with the module: bytes 0 to 7 the module's half, bytes 8 to 15 the host's.
struct SessionCipher {
    SessionCipher() = default;
    SessionCipher(const SessionCipher&) = default;
    SessionCipher& operator=(const SessionCipher&) = default;
    ~SessionCipher() { Wipe(); }

    std::array<uint8_t, 16> SessionKey{};
    std::array<uint8_t, 176> RoundKeys{};  // eleven round keys, round key 0 first

    // Zeroes the key and its schedule, so that no copy of a session outlives it.
    void Wipe();

    // Expands 16 key bytes into RoundKeys; the bytes are read during the call only.
    void AesSetKey(const uint8_t* key);
    // Transform in place every 16-byte block that starts below count (a partial last block is
    // taken whole), but never past the end of buffer.
    void AesEncrypt(std::span<uint8_t> buffer, int32_t count) const;
    void AesDecrypt(std::span<uint8_t> buffer, int32_t count) const;
};

}  // namespace vm430
