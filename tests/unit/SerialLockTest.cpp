// The lock files of the serial-lock convention, in every form other programs write them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SerialLock.h"

namespace vm430 {
namespace {

// Copies the 32-bit pid's bytes in host byte order into a four-byte string, the form a binary lock
// file holds, with no text and no line end.
std::string Binary(int32_t pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
}

TEST(SerialLock, EveryFormOfLockNamesItsProcess) {
    struct Case {
        const char* form;
        std::string bytes;
        std::optional<long> pid;
    };
    // Padding, a missing line end, a CR before the line end and further lines all still yield the
    // leading number; empty text, words, zero, a negative number and binary zero yield no pid.
    const Case cases[] = {
        {"ten characters and a line end", "      4321\n", 4321},
        {"text without padding", "4321\n", 4321},
        {"text without a line end", "4321", 4321},
        {"Qt's lines", "4321\nminicom\nbench-pc\n{uuid}\n", 4321},
        {"a line end of a DOS editor", "      4321\r\n", 4321},
        {"old UUCP binary", Binary(4321), 4321},
        {"binary of a large number", Binary(0x00400102), 0x00400102},
        {"empty", "", std::nullopt},
        {"words", "locked by me\n", std::nullopt},
        {"zero", "         0\n", std::nullopt},
        {"negative", "-4321\n", std::nullopt},
        {"binary zero", Binary(0), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LockFilePid(c.bytes), c.pid) << c.form;
    }
}

}  // namespace
}  // namespace vm430
