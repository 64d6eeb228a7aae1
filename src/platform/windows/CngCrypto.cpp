// The cryptography of Windows' own CNG (BCrypt): no library of ours to ship beside the program.
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <vector>

#include "Crypto.h"

namespace vm430 {

namespace {

// The AES provider in ECB mode, opened once for the process: opening it is the slow part.
BCRYPT_ALG_HANDLE AesProvider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        if (!BCRYPT_SUCCESS(
                BCryptOpenAlgorithmProvider(&opened, BCRYPT_AES_ALGORITHM, nullptr, 0))) {
            return BCRYPT_ALG_HANDLE{};
        }
        const auto* mode = reinterpret_cast<const UCHAR*>(BCRYPT_CHAIN_MODE_ECB);
        if (!BCRYPT_SUCCESS(BCryptSetProperty(opened, BCRYPT_CHAINING_MODE,
                                              const_cast<UCHAR*>(mode),
                                              sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
            BCryptCloseAlgorithmProvider(opened, 0);
            return BCRYPT_ALG_HANDLE{};
        }
        return opened;
    }();
    return provider;
}

BCRYPT_ALG_HANDLE Sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        const NTSTATUS status =
            BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        return BCRYPT_SUCCESS(status) ? opened : BCRYPT_ALG_HANDLE{};
    }();
    return provider;
}

// The key object's size that the provider asks for.
ULONG KeyObjectSize(BCRYPT_ALG_HANDLE provider) {
    DWORD size = 0;
    ULONG got = 0;
    auto* into = reinterpret_cast<PUCHAR>(&size);
    if (!BCRYPT_SUCCESS(
            BCryptGetProperty(provider, BCRYPT_OBJECT_LENGTH, into, sizeof size, &got, 0))) {
        return 0;
    }
    return size;
}

class CngAes128Block final : public Aes128Block {
public:
    CngAes128Block(CipherDirection direction, ULONG objectSize)
        : direction_(direction), object_(objectSize) {}

    ~CngAes128Block() override {
        if (key_ != nullptr) {
            BCryptDestroyKey(key_);
        }
        SecureZeroMemory(object_.data(), object_.size());
    }
    CngAes128Block(const CngAes128Block&) = delete;
    CngAes128Block& operator=(const CngAes128Block&) = delete;

    bool Key(BCRYPT_ALG_HANDLE provider, std::span<const uint8_t, kAesKeySize> key) {
        // CNG takes the key bytes as input only; it never writes through the pointer.
        auto* secret = const_cast<PUCHAR>(key.data());
        return BCRYPT_SUCCESS(BCryptGenerateSymmetricKey(provider, &key_, object_.data(),
                                                         static_cast<ULONG>(object_.size()), secret,
                                                         kAesKeySize, 0));
    }

    bool Transform(std::span<uint8_t, kAesBlockSize> block) override {
        ULONG done = 0;
        const NTSTATUS status =
            direction_ == CipherDirection::Encrypt
                ? BCryptEncrypt(key_, block.data(), kAesBlockSize, nullptr, nullptr, 0,
                                block.data(), kAesBlockSize, &done, 0)
                : BCryptDecrypt(key_, block.data(), kAesBlockSize, nullptr, nullptr, 0,
                                block.data(), kAesBlockSize, &done, 0);
        return BCRYPT_SUCCESS(status) && done == kAesBlockSize;
    }

private:
    CipherDirection direction_;
    // The key schedule lives here, in memory that we own and wipe.
    std::vector<UCHAR> object_;
    BCRYPT_KEY_HANDLE key_ = nullptr;
};

}  // namespace

std::unique_ptr<Aes128Block> Aes128Block::Keyed(std::span<const uint8_t, kAesKeySize> key,
                                                CipherDirection direction) {
    const BCRYPT_ALG_HANDLE provider = AesProvider();
    const ULONG objectSize = provider != nullptr ? KeyObjectSize(provider) : 0;
    if (objectSize == 0) {
        return nullptr;
    }
    auto block = std::make_unique<CngAes128Block>(direction, objectSize);
    if (!block->Key(provider, key)) {
        return nullptr;
    }
    return block;
}

Sha256Digest Sha256(std::span<const uint8_t> bytes) {
    Sha256Digest digest{};
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE provider = Sha256Provider();
    if (provider == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash, nullptr, 0, nullptr, 0, 0))) {
        return digest;
    }
    // CNG takes the input as input only; it never writes through the pointer.
    auto* input = const_cast<PUCHAR>(bytes.data());
    const bool hashed =
        BCRYPT_SUCCESS(BCryptHashData(hash, input, static_cast<ULONG>(bytes.size()), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, digest.data(), static_cast<ULONG>(digest.size()), 0));
    BCryptDestroyHash(hash);
    if (!hashed) {
        digest.fill(0);
    }
    return digest;
}

void SecureWipe(std::span<uint8_t> bytes) {
    SecureZeroMemory(bytes.data(), bytes.size());
}

}  // namespace vm430
