// The cryptography on Linux: OpenSSL's libcrypto (EVP), constant-time and maintained.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "Crypto.h"

namespace vm430 {

namespace {

// The cipher looked up once for the process: named by EVP_aes_128_ecb(), OpenSSL looks it up
// among its providers again at every key, which costs more than the key schedule itself.
const EVP_CIPHER* Aes128Ecb() {
    static const EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    return fetched != nullptr ? fetched : EVP_aes_128_ecb();
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// EVP_CIPHER_CTX_free cleanses the key schedule.
class OpenSslAes final : public Aes128Block {
public:
    explicit OpenSslAes(Context context) : context_(std::move(context)) {}

    bool Transform(std::span<uint8_t, kAesBlockSize> block) override {
        int written = 0;
        return EVP_CipherUpdate(context_.get(), block.data(), &written, block.data(),
                                static_cast<int>(block.size())) == 1 &&
               written == static_cast<int>(block.size());
    }

private:
    Context context_;
};

}  // namespace

std::unique_ptr<Aes128Block> Aes128Block::Keyed(std::span<const uint8_t, kAesKeySize> key,
                                                CipherDirection direction) {
    Context context(EVP_CIPHER_CTX_new());
    const int encrypt = direction == CipherDirection::Encrypt ? 1 : 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), Aes128Ecb(), nullptr, key.data(), nullptr, encrypt) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1) {
        return nullptr;
    }
    return std::make_unique<OpenSslAes>(std::move(context));
}

Sha256Digest Sha256(std::span<const uint8_t> bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        digest.fill(0);
    }
    return digest;
}

void SecureWipe(std::span<uint8_t> bytes) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace vm430
