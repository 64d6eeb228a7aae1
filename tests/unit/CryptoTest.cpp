// The system's cryptography against published vectors: the same on every system we build for.
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "Crypto.h"

namespace vm430 {
namespace {

// Reads the first 2N characters of text as N hex byte pairs, each parsed by std::stoi in base 16,
// so Hex<2>("0e0f") gives {0x0E, 0x0F}; text with fewer than 2N digits makes substr or stoi throw.
template <size_t N>
std::array<uint8_t, N> Hex(std::string_view text) {
    std::array<uint8_t, N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        bytes[i] = static_cast<uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
    }
    return bytes;
}

// FIPS-197, appendix C.1.
TEST(Crypto, Aes128MatchesFips197BothWays) {
    const auto key = Hex<16>("000102030405060708090a0b0c0d0e0f");
    const auto plain = Hex<16>("00112233445566778899aabbccddeeff");
    const auto cipher = Hex<16>("69c4e0d86a7b0430d8cdb78070b4c55a");
    const auto encrypt = Aes128Block::Keyed(key, CipherDirection::Encrypt);
    const auto decrypt = Aes128Block::Keyed(key, CipherDirection::Decrypt);
    ASSERT_NE(encrypt, nullptr);
    ASSERT_NE(decrypt, nullptr);
    auto block = plain;
    ASSERT_TRUE(encrypt->Transform(block));
    EXPECT_EQ(block, cipher);
    // Transform works on the block in place, so the plain text is put back before the same keyed
    // object encrypts it a second time.
    block = plain;
    ASSERT_TRUE(encrypt->Transform(block));
    EXPECT_EQ(block, cipher) << "each block on its own, nothing chained from the block before";
    block = cipher;
    ASSERT_TRUE(decrypt->Transform(block));
    EXPECT_EQ(block, plain);
}

TEST(Crypto, Sha256MatchesThePublishedDigests) {
    const std::string_view abc = "abc";
    EXPECT_EQ(Sha256({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}),
              Hex<32>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // An empty span hashes zero bytes of input, which still has a fixed published digest.
    EXPECT_EQ(Sha256({}),
              Hex<32>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Crypto, SecureWipeZeroesEveryByte) {
    std::array<uint8_t, 24> secret{};
    // A non-zero pattern first, so a wipe that touched nothing could not pass the comparison with
    // the value-initialised array.
    secret.fill(0xA5);
    SecureWipe(secret);
    EXPECT_EQ(secret, (std::array<uint8_t, 24>{}));
}

}  // namespace
}  // namespace vm430
