/*
 * Checks SessionCipher's in-place block cipher with a 16-byte key against known-answer vectors. It
 * also checks the cipher's output before a key is set and after Wipe, and how the byte count
 * passed to AesEncrypt and AesDecrypt picks the 16-byte blocks to transform. CipherWithKey
 * hex-decodes a key and hands it to AesSetKey; each test then transforms a span of bytes and
 * compares the hex text with the expected vectors. Equal plaintext blocks giving equal ciphertext
 * blocks show that each block is enciphered on its own, with no chaining. The last test checks the
 * bounds rule in both release and checked builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SessionCipher.h"

namespace vm430 {
namespace {

// Spaces in the hex text are for reading only.
std::vector<uint8_t> FromHex(std::string_view text) {
    // Pairs of hex digits become bytes once spaces are stripped; a trailing odd digit is ignored.
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (c != ' ') {
            digits += c;
        }
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Lowercase digits, two per byte, to match the vectors written below.
std::string ToHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

SessionCipher CipherWithKey(std::string_view keyHex) {
    const std::vector<uint8_t> key = FromHex(keyHex);
    SessionCipher cipher;
    cipher.AesSetKey(key.data());
    return cipher;
}

// One 16-byte key, plaintext block and ciphertext block.
constexpr std::string_view kFipsKey = "000102030405060708090a0b0c0d0e0f";
constexpr std::string_view kFipsPlain = "00112233445566778899aabbccddeeff";
constexpr std::string_view kFipsCipher = "69c4e0d86a7b0430d8cdb78070b4c55a";

// Spaces are allowed here because FromHex drops them.
constexpr std::string_view kNistKey = "2b7e1516 28aed2a6 abf71588 09cf4f3c";
constexpr std::string_view kNistPlain[] = {
    "6bc1bee22e409f96e93d7e117393172a",
    "ae2d8a571e03ac9c9eb76fac45af8e51",
    "30c81c46a35ce411e5fbc1191a0a52ef",
    "f69f2445df4f9b17ad2b417be66c3710",
};
// Entry i is the encryption of kNistPlain[i] on its own, so any prefix of blocks can be checked
// block by block.
constexpr std::string_view kNistCipher[] = {
    "3ad77bb40d7a3660a89ecaf32466ef97",
    "f5d3d58503b9699de785895a96fdbaaf",
    "43b1cd7f598ece23881b00e3ed030688",
    "7b0c785e27e8ad3f8223207104725dd4",
};

std::string Joined(std::span<const std::string_view> blocks) {
    std::string text;
    for (std::string_view block : blocks) {
        text += block;
    }
    return text;
}

// One call over the whole text, each way.
TEST(SessionCipher, KnownAnswers) {
    struct Case {
        const char* name;
        std::string_view key;
        std::string plain;
        std::string cipher;
    };
    const Case cases[] = {
        {"single block example", kFipsKey, std::string(kFipsPlain), std::string(kFipsCipher)},
        {"four-block ECB vectors", kNistKey, Joined(kNistPlain), Joined(kNistCipher)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SessionCipher cipher = CipherWithKey(c.key);
        std::vector<uint8_t> buffer = FromHex(c.plain);
        // The count is in bytes and must fit the int32_t parameter; here it is 16 or 64.
        const auto count = static_cast<int32_t>(buffer.size());

        cipher.AesEncrypt(buffer, count);
        EXPECT_EQ(ToHex(buffer), c.cipher);
        cipher.AesDecrypt(buffer, count);
        EXPECT_EQ(ToHex(buffer), c.plain);
    }
}

// Before a key and after a wipe there is nothing to encipher with: what would have left as
// cipher bytes is zeros, never the clear text.
TEST(SessionCipher, WithoutAKeyNothingClearGetsThrough) {
    SessionCipher cipher = CipherWithKey(kFipsKey);
    // SessionKey is filled separately, so the check after Wipe shows that it is zeroed too.
    cipher.SessionKey.fill(0x5A);
    ASSERT_TRUE(cipher.HasKey());
    cipher.Wipe();
    EXPECT_FALSE(cipher.HasKey());
    // Sixteen zero bytes are 32 hex zeros.
    EXPECT_EQ(ToHex(cipher.SessionKey), std::string(32, '0'));
    const SessionCipher fresh;
    for (const SessionCipher* keyless : std::array<const SessionCipher*, 2>{&cipher, &fresh}) {
        SCOPED_TRACE(keyless == &fresh ? "never keyed" : "wiped");
        std::vector<uint8_t> buffer = FromHex(kFipsPlain);
        // A keyless cipher turns the buffer into zeros in both directions instead of passing it
        // through.
        keyless->AesEncrypt(buffer, 16);
        EXPECT_EQ(ToHex(buffer), std::string(32, '0'));
        buffer = FromHex(kFipsCipher);
        keyless->AesDecrypt(buffer, 16);
        EXPECT_EQ(ToHex(buffer), std::string(32, '0'));
    }
}

TEST(SessionCipher, EqualBlocksEncryptAlike) {
    const SessionCipher cipher = CipherWithKey(kNistKey);
    std::array<uint8_t, 32> buffer{};
    for (size_t i = 0; i < buffer.size(); ++i) {
        // Byte i and byte i+16 get the same value (5 at 0 and 16, 42 at 1 and 17), so the two
        // halves are equal plaintext blocks.
        buffer[i] = static_cast<uint8_t>(i % 16 * 37 + 5);
    }
    const std::string plainHalf = ToHex(std::span(buffer).first(16));

    cipher.AesEncrypt(buffer, 32);
    const std::string firstHalf = ToHex(std::span(buffer).first(16));
    EXPECT_EQ(firstHalf, ToHex(std::span(buffer).last(16)));
    // Equal ciphertext halves that differ from the plaintext show that each block is enciphered
    // alone.
    EXPECT_NE(firstHalf, plainHalf);
}

// Every 16-byte block that starts below the count is transformed whole, the rest left alone,
// and the same count decrypts it back.
TEST(SessionCipher, CountSelectsWholeBlocks) {
    struct Case {
        int32_t count;
        size_t bufferSize;
        size_t blocksTransformed;
    };
    // Blocks start at 0, 16 and 32. Counts 1 and 16 reach only the first block, 17 and 20 reach
    // the second too, and zero or any negative count reaches none. A 32-byte buffer never has a
    // third block.
    const Case cases[] = {
        {INT32_MIN, 48, 0}, {-16, 48, 0}, {0, 48, 0},  {1, 48, 1},  {16, 48, 1},
        {17, 48, 2},        {20, 32, 2},  {20, 48, 2}, {32, 32, 2}, {32, 48, 2},
    };
    const SessionCipher cipher = CipherWithKey(kNistKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << ", buffer " << c.bufferSize);
        std::vector<uint8_t> buffer = FromHex(Joined(kNistPlain));
        // Four vector blocks are 64 bytes; resizing keeps the first two or three.
        buffer.resize(c.bufferSize);

        cipher.AesEncrypt(buffer, c.count);
        for (size_t block = 0; block < c.bufferSize / 16; ++block) {
            SCOPED_TRACE(testing::Message() << "block " << block);
            const std::string_view expected =
                block < c.blocksTransformed ? kNistCipher[block] : kNistPlain[block];
            EXPECT_EQ(ToHex(std::span(buffer).subspan(block * 16, 16)), expected);
        }
        cipher.AesDecrypt(buffer, c.count);
        // The plaintext hex is cut to two digits per buffer byte.
        EXPECT_EQ(ToHex(buffer), Joined(kNistPlain).substr(0, c.bufferSize * 2));
    }
}

// The buffer is a 20-byte window of a larger array: a count that asks for a second block
// must not reach the bytes behind the window.
TEST(SessionCipher, NeverTouchesBytesPastTheBuffer) {
    using Transform = void (SessionCipher::*)(std::span<uint8_t>, int32_t) const;
    struct Direction {
        const char* name;
        Transform transform;
        std::string_view from;
        std::string_view to;
    };
    const Direction directions[] = {
        {"encrypt", &SessionCipher::AesEncrypt, kFipsPlain, kFipsCipher},
        {"decrypt", &SessionCipher::AesDecrypt, kFipsCipher, kFipsPlain},
    };
    // The window holds one whole block and 4 more bytes, so a second block would start at window
    // offset 16 and run 12 bytes past the window into the 0xA5 filler.
    constexpr size_t kWindowStart = 8;
    constexpr size_t kWindowSize = 20;
    const SessionCipher cipher = CipherWithKey(kFipsKey);

    for (const Direction& d : directions) {
        std::array<uint8_t, 64> bytes{};
        bytes.fill(0xA5);
        std::ranges::copy(FromHex(d.from), bytes.begin() + kWindowStart);
        const std::span<uint8_t> window = std::span(bytes).subspan(kWindowStart, kWindowSize);
#ifdef NDEBUG
        // Release build: the block that would overrun is skipped, the one before it is not.
        std::array<uint8_t, 64> expected = bytes;
        std::ranges::copy(FromHex(d.to), expected.begin() + kWindowStart);
        const std::array<uint8_t, 64> initial = bytes;
        // Each count asks for a block that would overrun; only the first block changes, and every
        // other byte keeps its value.
        for (int32_t count : {17, 20, 32, 100, INT32_MAX}) {
            SCOPED_TRACE(testing::Message() << d.name << ", count " << count);
            // The transform works in place, so each count starts from the same bytes.
            bytes = initial;
            (cipher.*d.transform)(window, count);
            EXPECT_EQ(ToHex(bytes), ToHex(expected));
        }
#else
        // Checked build: such a count is a caller's bug and stops the program.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SCOPED_TRACE(d.name);
        // The threadsafe style re-runs the test binary for the death test; the message must
        // contain "past the end".
        EXPECT_DEATH((cipher.*d.transform)(window, 17), "past the end");
        (cipher.*d.transform)(window, 16);
        EXPECT_EQ(ToHex(std::span(bytes).subspan(kWindowStart, 16)), d.to);
#endif
    }
}

}  // namespace
}  // namespace vm430
