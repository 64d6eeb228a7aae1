/*
 * Holds one AES-128 key as a pair of block transforms, one to encrypt and one to decrypt, built
 * together by AesSetKey. AesEncrypt and AesDecrypt transform whole 16-byte blocks in place.
 * Without a key, or when a transform fails, a block is zeroed instead. Wipe, which the destructor
 * also calls, zeroes SessionKey and drops both transforms, so later calls only zero blocks until a
 * key is set again.
 */
#include "SessionCipher.h"

#include <cassert>
#include <cstddef>
#include <utility>

#include "Crypto.h"

namespace vm430 {

struct SessionCipher::Contexts {
    std::unique_ptr<Aes128Block> encrypt;
    std::unique_ptr<Aes128Block> decrypt;
};

namespace {

// A caller's count past the end of its buffer is a bug; in a release build the blocks that
// would overrun are left alone rather than written past the buffer.
void TransformBlocks(std::span<uint8_t> buffer, int32_t count, Aes128Block* cipher) {
    // The count is rounded up to whole blocks: a count of 20 transforms 32 bytes.
    for (size_t offset = 0; std::cmp_less(offset, count); offset += kAesBlockSize) {
        // The size check comes first so that the subtraction cannot wrap when the buffer is
        // shorter than one block.
        const bool fits = buffer.size() >= kAesBlockSize && offset <= buffer.size() - kAesBlockSize;
        assert(fits && "count reaches past the end of the buffer");
        if (!fits) {
            return;
        }
        const std::span<uint8_t, kAesBlockSize> block =
            buffer.subspan(offset).first<kAesBlockSize>();
        // A block is never left holding its input when it could not be transformed.
        if (cipher == nullptr || !cipher->Transform(block)) {
            SecureWipe(block);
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
    const std::span<const uint8_t, kAesKeySize> bytes(key, kAesKeySize);
    auto contexts = std::make_unique<Contexts>();
    contexts->encrypt = Aes128Block::Keyed(bytes, CipherDirection::Encrypt);
    contexts->decrypt = Aes128Block::Keyed(bytes, CipherDirection::Decrypt);
    // The old transforms are replaced only once both new ones exist.
    contexts_ = std::move(contexts);
}

void SessionCipher::AesEncrypt(std::span<uint8_t> buffer, int32_t count) const {
    TransformBlocks(buffer, count, contexts_ ? contexts_->encrypt.get() : nullptr);
}

void SessionCipher::AesDecrypt(std::span<uint8_t> buffer, int32_t count) const {
    TransformBlocks(buffer, count, contexts_ ? contexts_->decrypt.get() : nullptr);
}

void SessionCipher::Wipe() {
    // After Wipe, encrypting or decrypting zeroes the blocks.
    SecureWipe(SessionKey);
    contexts_.reset();
}

}  // namespace vm430
