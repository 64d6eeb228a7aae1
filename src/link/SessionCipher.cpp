#include "SessionCipher.h"

#include <openssl/evp.h>

#include <cassert>
#include <cstddef>
#include <utility>

#include "SecureWipe.h"

namespace vm430 {

namespace {

constexpr size_t kBlockSize = 16;

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// The cipher looked up once for the process: named by EVP_aes_128_ecb(), OpenSSL looks it up
// among its providers again at every key, which costs more than the key schedule itself.
const EVP_CIPHER* Aes128Ecb() {
    static const EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return fetched != nullptr ? fetched : EVP_aes_128_ecb();
}

// One direction of AES-128 in ECB without padding, keyed; null when OpenSSL could not.
Context KeyedContext(const uint8_t* key, bool encrypt) {
    Context context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), Aes128Ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) !=
            1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return nullptr;
    }
    return context;
}

}  // namespace

struct SessionCipher::Contexts {
    Context encrypt;
    Context decrypt;
};

namespace {

// A caller's count past the end of its buffer is a bug; in a release build the blocks that
// would overrun are left alone rather than written past the buffer.
void TransformBlocks(std::span<uint8_t> buffer, int32_t count, EVP_CIPHER_CTX* context) {
    for (size_t offset = 0; std::cmp_less(offset, count); offset += kBlockSize) {
        const bool fits = buffer.size() >= kBlockSize && offset <= buffer.size() - kBlockSize;
        assert(fits && "count reaches past the end of the buffer");
        if (!fits) {
            return;
        }
        uint8_t* block = buffer.data() + offset;
        int written = 0;
        if (context == nullptr ||
            EVP_CipherUpdate(context, block, &written, block, static_cast<int>(kBlockSize)) != 1 ||
            written != static_cast<int>(kBlockSize)) {
            SecureWipe(std::span(block, kBlockSize));
        }
    }
}

}  // namespace

SessionCipher::SessionCipher() = default;
SessionCipher::SessionCipher(SessionCipher&&) noexcept = default;
SessionCipher& SessionCipher::operator=(SessionCipher&&) noexcept = default;

SessionCipher::~SessionCipher() {
    Wipe();
}

void SessionCipher::AesSetKey(const uint8_t* key) {
    auto contexts = std::make_unique<Contexts>();
    contexts->encrypt = KeyedContext(key, true);
    contexts->decrypt = KeyedContext(key, false);
    contexts_ = std::move(contexts);
}

void SessionCipher::AesEncrypt(std::span<uint8_t> buffer, int32_t count) const {
    TransformBlocks(buffer, count, contexts_ ? contexts_->encrypt.get() : nullptr);
}

void SessionCipher::AesDecrypt(std::span<uint8_t> buffer, int32_t count) const {
    TransformBlocks(buffer, count, contexts_ ? contexts_->decrypt.get() : nullptr);
}

void SessionCipher::Wipe() {
    SecureWipe(SessionKey);
    contexts_.reset();
}

}  // namespace vm430
