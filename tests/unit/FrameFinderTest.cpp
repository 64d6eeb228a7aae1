// The simulator's frame finder on its own: what it hands on, what it logs as garbage and why,
// among noise, false starts, torn frames and bytes that stop coming.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BootProtocol.h"
#include "FrameFinder.h"
#include "ModuleProtocol.h"

namespace vm430::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// Each byte arrives kByteNs after the one before, so byte i of a case lands at (i + 1) * 1000 ns
// unless a gap is added, and a six-byte frame sent alone spans 1000-6000.
constexpr uint64_t kByteNs = 1000;

// Formats bytes as upper-case two-digit hex with one space between them and none in front, so
// {0x0E, 0x91} gives "0E 91"; four chars hold the space, two digits and the terminator.
std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", text.empty() ? "" : " ", byte);
        text += hex;
    }
    return text;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes BootFrame(boot::Request type, uint8_t seq, const Bytes& payload = {}) {
    Bytes frame;
    boot::AppendFrame(frame, uint8_t(type), seq, payload);
    return frame;
}

// Noise as the finder logs it: each byte as it comes, since it can start nothing.
std::vector<std::string> NoiseEvents(const Bytes& noise) {
    std::vector<std::string> events;
    for (const uint8_t byte : noise) {
        events.push_back("garbage () " + Hex(std::span(&byte, 1)));
    }
    return events;
}

// Takes events by value and returns it with last appended, so an expected list can be built in one
// expression.
std::vector<std::string> Then(std::vector<std::string> events, const std::string& last) {
    events.push_back(last);
    return events;
}

// Writes down, in order, the frames handed on and the garbage logged.
class Recorder : public FrameFinder::Handler {
public:
    bool HearsAppFrames() const override { return hearsApp; }
    bool Restarting() const override { return false; }
    void AppFrame(const Bytes& frame, uint64_t startNs, uint64_t endNs) override {
        events.push_back("app " + Hex(frame) + " " + std::to_string(startNs) + "-" +
                         std::to_string(endNs));
    }
    // With damageAt set the frame is not recorded and that offset is handed back; the expected
    // events show the finder then logging the frame as damaged garbage and failing its sequence
    // number.
    std::optional<size_t> BootFrame(std::span<const uint8_t> frame, uint64_t, uint64_t) override {
        if (damageAt) {
            return damageAt;
        }
        events.push_back("boot " + Hex(frame));
        return std::nullopt;
    }
    void BootFrameFailed(uint8_t seq, uint64_t) override {
        events.push_back("failed seq " + std::to_string(seq));
    }
    // Not a handler call: it is wired to the frame log's listener, so garbage lands in events in
    // the same order as the handler calls, and any other kind of entry logged fails the test.
    void Logged(const LogEntry& entry) {
        EXPECT_EQ(entry.kind, LogEntry::Kind::Garbage);
        events.push_back("garbage (" + entry.note + ") " + Hex(entry.bytes));
    }

    bool hearsApp = true;
    std::optional<size_t> damageAt;
    std::vector<std::string> events;
};

TEST(FrameFinder, HandsOnFramesAndLogsWhatMakesNone) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<std::string> events;
        bool hearsApp = true;
        std::optional<size_t> gapBefore = {};  // a pause before this byte
        uint64_t gapNs = 0;
        std::optional<size_t> damageAt = {};
    };
    const Bytes serial{0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D};
    const std::string serialHex = Hex(serial);
    Bytes badChecksum = serial;
    // Zeroing the byte at the checksum offset breaks the check while keeping the frame's length,
    // so the whole frame is logged as one piece.
    badChecksum[frame::ChecksumOffset(serial.size())] = 0x00;
    const Bytes identify = BootFrame(boot::Request::Identify, 3);
    Bytes badCrc = identify;
    // Flipping one bit of the last byte breaks the CRC, yet the expected events still name
    // sequence 3, so the sequence number is taken from a frame whose CRC fails.
    badCrc.back() ^= 0x01;
    const Bytes verify = BootFrame(boot::Request::Verify, 9, {0x12, 0x34});
    Bytes damagedVerify = verify;
    damagedVerify[boot::kHeaderSize + 1] ^= 0xFF;
    const Bytes tooLong{0xB5, 0x04, 0x00, 0x01, 0x04};  // 1025 bytes of payload
    const Bytes falseStart{0xB5, 0x01, 0x00, 0x00, 0x02};
    // In the torn case the fourth byte lands at 3000 + kTimeoutNs + 1 ns, one nanosecond past the
    // time-out after the third, so the first three are dropped; in the next case it lands at
    // exactly 3000 + kTimeoutNs and the frame still completes, ending at 5000 + kTimeoutNs.
    const std::vector<Case> cases{
        {"an application frame, first to last byte", serial, {"app " + serialHex + " 1000-6000"}},
        {"noise before it", Join({{0x00, 0x55}, serial}),
         Then(NoiseEvents({0x00, 0x55}), "app " + serialHex + " 3000-8000")},
        {"a wrong checksum", badChecksum, {"garbage (bad frame) " + Hex(badChecksum)}},
        {"a torn frame abandoned after the time-out",
         Join({{0x0E, 0x00, 0x91}, serial}),
         {"garbage (incomplete) 0E 00 91", "app " + serialHex + " 50003001-50008001"},
         true,
         3,
         FrameFinder::kTimeoutNs - kByteNs + 1},
        {"a pause of just the time-out",
         serial,
         {"app " + serialHex + " 1000-" + std::to_string(5000 + FrameFinder::kTimeoutNs)},
         true,
         3,
         FrameFinder::kTimeoutNs - kByteNs},
        {"application frames to the boot loader", Join({serial, identify}),
         Then(NoiseEvents(serial), "boot " + Hex(identify)), false},
        {"a boot frame", identify, {"boot " + Hex(identify)}},
        {"a wrong CRC", badCrc, {"garbage (bad CRC) " + Hex(badCrc), "failed seq 3"}},
        {"a damaged boot frame",
         verify,
         {"garbage (damaged) " + Hex(damagedVerify), "failed seq 9"},
         true,
         {},
         0,
         boot::kHeaderSize + 1},
        {"a length over the largest payload",
         Join({tooLong, identify}),
         {"garbage (too long) " + Hex(tooLong), "boot " + Hex(identify)}},
        {"a false start that promises a frame beyond the real one",
         Join({falseStart, identify}),
         {"garbage () " + Hex(falseStart), "boot " + Hex(identify)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        recorder.hearsApp = c.hearsApp;
        recorder.damageAt = c.damageAt;
        FrameLog log;
        log.SetListener([&recorder](const LogEntry& entry) { recorder.Logged(entry); });
        FrameFinder finder(recorder, log);
        uint64_t atNs = 0;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            // An empty gapBefore compares unequal to every index, so only a case that sets it gets
            // a pause, added on top of that byte's own kByteNs.
            atNs += kByteNs + (c.gapBefore == i ? c.gapNs : 0);
            finder.Receive(c.bytes[i], atNs);
        }
        EXPECT_EQ(recorder.events, c.events);
    }
}

}  // namespace
}  // namespace vm430::sim
