#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "ModuleProtocol.h"

namespace vm430 {

// AES-128 (FIPS-197) in electronic-codebook fashion over the session key that each scan agrees
// with the module: bytes 0 to 7 the module's half, bytes 8 to 15 the host's. The cipher itself
// is the system's (Crypto.h); its key schedule lives in the system's objects, wiped when freed.
class SessionCipher {
public:
    SessionCipher();
    SessionCipher(SessionCipher&&) noexcept;
    SessionCipher& operator=(SessionCipher&&) noexcept;
    ~SessionCipher();

    std::array<uint8_t, kSessionKeySize> SessionKey{};

    // Zeroes the key and drops its schedule, so that no copy of a session outlives it.
    void Wipe();
    // Whether AesSetKey has given the cipher a key since it was made or last wiped.
    bool HasKey() const { return contexts_ != nullptr; }

    // Takes 16 key bytes for both directions; the bytes are read during the call only.
    void AesSetKey(const uint8_t* key);
    // Transform in place every 16-byte block that starts below count (a partial last block is
    // taken whole), but never past the end of buffer. Without a key the blocks are zeroed, so
    // that clear text never leaves as if it were enciphered.
    void AesEncrypt(std::span<uint8_t> buffer, int32_t count) const;
    void AesDecrypt(std::span<uint8_t> buffer, int32_t count) const;

private:
    struct Contexts;
    std::unique_ptr<Contexts> contexts_;
};

}  // namespace vm430
