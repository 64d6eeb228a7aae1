/*
 * Tests the serial link against a scripted device on a virtual clock: how a command is framed and
 * written, which answers are accepted or rejected and when, what RxBuf and RxCount hold
 * afterwards, how often the window is served, and how opening and closing behave. ScriptedPort
 * replays a script that maps each answer byte's index to its arrival time, counted from the last
 * write. ScriptedPorts hands that port to the link and keeps a pointer to it so the test can
 * inspect it. LinkFixture ties clock, pump, ports and link together, and its Send opens the port,
 * sends one command and measures the elapsed virtual time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SerialLink.h"
#include "support/CoreFakes.h"
#include "support/VirtualClock.h"

namespace vm430 {
namespace {

using Bytes = std::vector<uint8_t>;

// One byte of a scripted answer: when it arrives, in ms after the command went out.
struct Timed {
    // Counted from the last write of the command, not from when the clock started.
    uint32_t atMs;
    uint8_t byte;
};
// The i-th byte of the answer, or nothing once the device has said all it will.
using Script = std::function<std::optional<Timed>(size_t index)>;

// A device that answers every command from a script on the virtual clock, and records what
// the link did to the port.
class ScriptedPort final : public SerialPort {
public:
    ScriptedPort(Clock& clock, Script script, std::optional<uint32_t> hangUpAtMs)
        : clock_(clock), script_(std::move(script)), hangUpAtMs_(hangUpAtMs) {}

    // Recorded so the test can check that the purge happens before the first write.
    void Purge() override { Calls.push_back("purge"); }
    void Write(const uint8_t* data, size_t count) override {
        Writes.emplace_back(data, data + count);
        Calls.push_back("write");
        // Each write resets the start time, so arrival times count from the last piece of the
        // command, i.e. from when it was fully sent.
        sentAtMs_ = clock_.NowMs();
    }
    bool ReadByte(uint8_t& byte) override {
        const std::optional<Timed> next = Next();
        // A byte is only readable once its time has come; until then the link sees an empty port.
        if (!next || next->atMs > Elapsed()) {
            return false;
        }
        byte = next->byte;
        ++read_;
        return true;
    }
    // Like a real port wait: when no byte is due within ms, the whole ms passes and the wait
    // fails; otherwise time moves on only to the byte's arrival.
    bool WaitReadable(uint32_t ms) override {
        ++Waits;
        const std::optional<Timed> next = Next();
        if (!next || next->atMs > Elapsed() + ms) {
            clock_.Sleep(ms);
            return false;
        }
        // A byte already overdue ends the wait without moving the clock.
        clock_.Sleep(next->atMs > Elapsed() ? next->atMs - Elapsed() : 0);
        return true;
    }

    // The line counts as lost once hangUpAtMs has passed since the last write; until then Lost is
    // false.
    bool Lost() const override { return hangUpAtMs_ && clock_.NowMs() - sentAtMs_ >= *hangUpAtMs_; }
    std::vector<LineSetting> Refused() const override { return RefusedSettings; }

    size_t BytesRead() const { return read_; }
    std::vector<LineSetting> RefusedSettings;
    std::vector<std::string> Calls;
    std::vector<Bytes> Writes;
    int Waits = 0;

private:
    // Unsigned subtraction keeps this right even when the clock wraps past 0xFFFFFFFF between
    // write and read.
    uint32_t Elapsed() { return clock_.NowMs() - sentAtMs_; }
    std::optional<Timed> Next() {
        const std::optional<Timed> next = script_(read_);
        // Bytes scheduled at or after the hang-up are never delivered, so the answer stops where
        // the line dropped.
        if (next && hangUpAtMs_ && next->atMs >= *hangUpAtMs_) {
            return std::nullopt;
        }
        return next;
    }

    Clock& clock_;
    Script script_;
    std::optional<uint32_t> hangUpAtMs_;
    uint32_t sentAtMs_ = 0;
    size_t read_ = 0;
};

// Hands out one scripted port, and keeps a view of it for the test.
class ScriptedPorts final : public SerialPorts {
public:
    ScriptedPorts(Clock& clock, Script script, std::optional<uint32_t> hangUpAtMs = {})
        : clock_(clock), script_(std::move(script)), hangUpAtMs_(hangUpAtMs) {}
    // The port number and settings are ignored; the link itself turns port 0 away before this is
    // reached, as the port test shows.
    OpenedPort Open(int, std::string_view) override {
        auto port = std::make_unique<ScriptedPort>(clock_, script_, hangUpAtMs_);
        // Every port opened takes a copy of the refused settings as they are at this moment, so
        // they must be set before OpenComm.
        port->RefusedSettings = Refused;
        Last = port.get();
        return {std::move(port), OpenError::None};
    }
    std::string DeviceName(int) override { return "scripted"; }
    ScriptedPort* Last = nullptr;
    // Empty by default, so ports take every setting.
    std::vector<LineSetting> Refused;  // what every port opened from now on does not take

private:
    Clock& clock_;
    Script script_;
    std::optional<uint32_t> hangUpAtMs_;
};

// Byte i arrives at firstMs + i*gapMs; for example Answer(kAck, 5, 1) delivers the six bytes at 5,
// 6, 7, 8, 9 and 10 ms.
Script Answer(Bytes bytes, uint32_t firstMs, uint32_t gapMs) {
    return [bytes = std::move(bytes), firstMs, gapMs](size_t i) -> std::optional<Timed> {
        if (i >= bytes.size()) {
            return std::nullopt;
        }
        return Timed{firstMs + static_cast<uint32_t>(i) * gapMs, bytes[i]};
    };
}

// Bytes i..: gaps given per byte (the gap before byte i).
Script AnswerWithGaps(Bytes bytes, std::vector<uint32_t> gapsBefore) {
    // Arrival times are running sums of the gaps: gaps {5, 1, 1, 350, …} put the bytes at 5, 6, 7
    // and 357 ms. gapsBefore needs at least as many entries as there are bytes.
    return [bytes = std::move(bytes),
            gapsBefore = std::move(gapsBefore)](size_t i) -> std::optional<Timed> {
        if (i >= bytes.size()) {
            return std::nullopt;
        }
        uint32_t at = 0;
        for (size_t k = 0; k <= i; ++k) {
            at += gapsBefore[k];
        }
        return Timed{at, bytes[i]};
    };
}

// Frame layout as the wire test shows: 0x0E, the count of data bytes, the two command bytes, the
// data, the checksum, 0x0D; here 0x0E^0x00^0x91^0x00 = 0x9F.
const Bytes kAck{0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D};  // six bytes, no data, right checksum
const Bytes kSerialCommand{0x91, 0x00};

// Repeats 'A' to 'Z', bytes 0x41 to 0x5A, none of them 0x0E, so garbage never looks like the start
// of a frame. Byte 7 is 'H'.
Bytes Garbage(size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>('A' + i % 26);
    }
    return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The frame with its checksum, the XOR of every byte before it, in place.
Bytes WithChecksum(Bytes frame) {
    // The XOR runs over every byte except the last two, the checksum slot and the closing 0x0D.
    uint8_t sum = 0;
    for (size_t i = 0; i + 2 < frame.size(); ++i) {
        sum ^= frame[i];
    }
    frame[frame.size() - 2] = sum;
    return frame;
}

// A version answer: 16 data bytes, 22 bytes in all.
Bytes VersionAnswer() {
    const std::string text = "VM430-QA7 V1.00";
    // Byte 1 holds the data count 16 and byte 3 stays zero. The 15-character text fills bytes 4 to
    // 18 and byte 19 stays zero, so the 16 data bytes end in a zero. The checksum goes in byte 20
    // and 0x0D in byte 21.
    Bytes frame(22, 0x00);
    frame[0] = 0x0E;
    frame[1] = 0x10;
    frame[2] = 0x92;
    std::copy(text.begin(), text.end(), frame.begin() + 4);
    frame[21] = 0x0D;
    return WithChecksum(frame);
}

struct Outcome {
    bool accepted;
    LinkError error;
    // The link's RxCount after the call, i.e. where its next received byte would go.
    int32_t rxCount;
    // Measured from just before SendCommand, so it includes writing the command and waiting for
    // the answer.
    uint32_t tookMs;
};

class LinkFixture {
public:
    explicit LinkFixture(Script script, uint32_t startMs = 1000,
                         std::optional<uint32_t> hangUpAtMs = {})
        : clock(startMs), ports(clock, std::move(script), hangUpAtMs), link(ports, clock, pump) {}

    Outcome Send(const Bytes& command) {
        // Every Send opens the port again, so each one gets a fresh ScriptedPort with its read
        // index back at 0.
        EXPECT_TRUE(link.OpenComm(1, "115200,n,8,1"));
        const uint32_t start = clock.NowMs();
        const LinkResult result =
            link.SendCommand(command.data(), static_cast<int32_t>(command.size()));
        return {bool(result), result.error, link.RxCount, clock.NowMs() - start};
    }

    VirtualClock clock;
    CountingMessagePump pump;
    ScriptedPorts ports;
    SerialLink link;
};

TEST(CommandFrame, GoesOutInFivePiecesWithItsChecksum) {
    struct Case {
        Bytes command;
        Bytes wire;
    };
    // Two command bytes plus 32 zero data bytes: the count byte is 0x20 and the checksum is
    // 0x0E^0x20^0x13 = 0x3D.
    Bytes longCommand{0x13, 0x00};
    longCommand.resize(34, 0x00);
    Bytes longWire{0x0E, 0x20, 0x13, 0x00};
    longWire.resize(36, 0x00);
    longWire.push_back(0x3D);
    longWire.push_back(0x0D);
    const std::vector<Case> cases{
        {{0x91, 0x00}, {0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D}},
        {{0x95, 0x06}, {0x0E, 0x00, 0x95, 0x06, 0x9D, 0x0D}},
        {{0x95, 0x06, 0x1E}, {0x0E, 0x01, 0x95, 0x06, 0x1E, 0x82, 0x0D}},
        {longCommand, longWire},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << std::hex << int{c.command[0]} << " count "
                                        << std::dec << c.command.size());
        const int32_t count = static_cast<int32_t>(c.command.size());
        // Checks the checksum on its own against the byte just before the trailing 0x0D, e.g.
        // 0x0E^0x01^0x95^0x06^0x1E = 0x82.
        EXPECT_EQ(SerialLink::CommandChecksum(c.command.data(), count), c.wire[c.wire.size() - 2]);

        // A device that never answers; only what was written matters here, so the failed send is
        // ignored.
        LinkFixture f(Answer({}, 0, 0));
        f.Send(c.command);
        const ScriptedPort& port = *f.ports.Last;
        // The five pieces are the 0x0E, the count, the command block, the checksum and the 0x0D.
        ASSERT_EQ(port.Writes.size(), 5u);
        EXPECT_EQ(port.Writes[2], c.command) << "the command bytes go out as one block";
        Bytes wire;
        for (const Bytes& piece : port.Writes) {
            wire.insert(wire.end(), piece.begin(), piece.end());
        }
        EXPECT_EQ(wire, c.wire);
        EXPECT_EQ(port.Calls.front(), "purge") << "the port is purged before anything is sent";
    }
}

TEST(ResponseRecogniser, AcceptsOrRejectsEachShapeOfAnswer) {
    const Bytes badChecksum{0x0E, 0x00, 0x91, 0x00, 0x9E, 0x0D};
    const Bytes serialAnswer{0x0E, 0x08, 0x91, 0x00, 'Q', 'A',  '7',
                             0x0D, '1',  'F',  '2',  'C', 0x00, 0x0D};
    struct Case {
        const char* name;
        Script script;
        LinkError ending;  // None: accepted
        int32_t rxCount;
        uint32_t minMs, maxMs;  // when SendCommand returned, after the command went out
    };
    const Bytes withSerialChecksum = WithChecksum(serialAnswer);
    // Worked timings: the S/N answer is taken at 14 bytes because its count byte 0x08 fixes the
    // length at 4+8+2, so the 0x0D at byte 7 does not end it. The 350 ms gap leaves 3 bytes
    // received by 7 ms and fails just after 307 ms. 1024 garbage bytes bring RxCount back to 0, so
    // the ACK that follows lands at the buffer's start and is taken. With 22 bytes 290 ms apart,
    // the last arrives at 22*290 = 6380 ms.
    const std::vector<Case> cases{
        {"six-byte answer, taken at its sixth byte", Answer(kAck, 5, 1), LinkError::None, 6, 10,
         10},
        {"S/N answer with a 0x0D inside its data", Answer(Concat({}, withSerialChecksum), 3, 0),
         LinkError::None, 14, 3, 3},
        {"no answer: fails after more than 300 ms of silence", Answer({}, 0, 0), LinkError::Silence,
         0, 301, 320},
        {"stray byte first: never accepted", Answer(Concat({0x00}, kAck), 5, 1), LinkError::Silence,
         7, 311, 331},
        {"wrong checksum ends at once; later bytes not awaited",
         Answer(Concat(badChecksum, kAck), 5, 1), LinkError::BadChecksum, 6, 10, 10},
        {"bytes 250 ms apart keep it open", Answer(kAck, 250, 250), LinkError::None, 6, 1500, 1500},
        {"a 350 ms gap ends it", AnswerWithGaps(kAck, {5, 1, 1, 350, 1, 1}), LinkError::Silence, 3,
         308, 328},
        {"1024 bytes without a frame wrap RxCount; the frame after them is taken",
         Answer(Concat(Garbage(1024), kAck), 1, 0), LinkError::None, 6, 1, 1},
        {"1030 bytes without a frame leave 6 counted", Answer(Garbage(1030), 1, 0),
         LinkError::Silence, 6, 302, 321},
        {"a 22-byte answer trickling at 290 ms is still taken",
         AnswerWithGaps(VersionAnswer(), std::vector<uint32_t>(22, 290)), LinkError::None, 22, 6380,
         6380},
        {"a slow never-ending stream ends after seven seconds",
         [](size_t i) {
             // One byte every 100 ms never leaves 300 ms of silence, so only the link's bound of
             // about seven seconds ends the stream; RxCount is not checked.
             return std::optional<Timed>(Timed{static_cast<uint32_t>(i * 100), 'x'});
         },
         LinkError::Overrun, -1, 7001, 7100},
        {"a fast never-ending stream ends once RxBuf has wrapped twice",
         [](size_t i) {
             // Twelve bytes per ms: byte 2048, the second wrap of the 1024-byte buffer, arrives at
             // 2048/12 = 170 ms, and RxCount is back at 0.
             return std::optional<Timed>(Timed{static_cast<uint32_t>(i / 12), 'x'});
         },
         LinkError::Overrun, 0, 170, 171},
    };
    // Besides an ordinary start, the clock starts 256 ms before the 32-bit value wraps and just
    // below 0x80000000, so the elapsed-time arithmetic is checked across both boundaries.
    for (const uint32_t startMs : {1000u, 0xFFFFFF00u, 0x7FFFFF00u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", clock from " << startMs);
            LinkFixture f(c.script, startMs);
            const Outcome outcome = f.Send(kSerialCommand);
            EXPECT_EQ(outcome.accepted, c.ending == LinkError::None);
            EXPECT_EQ(outcome.error, c.ending);
            // -1 marks a case whose RxCount is not checked.
            if (c.rxCount >= 0) {
                EXPECT_EQ(outcome.rxCount, c.rxCount);
            }
            EXPECT_GE(outcome.tookMs, c.minMs);
            EXPECT_LE(outcome.tookMs, c.maxMs);
        }
    }
}

TEST(ResponseRecogniser, LeavesTheFrameInRxBufWithAZeroBehindIt) {
    LinkFixture f(Answer(Concat(Garbage(1024), kAck), 1, 0));
    ASSERT_TRUE(f.Send(kSerialCommand).accepted);
    // After the wrap the ACK sits at RxBuf[0..5] with a zero written at index 6.
    EXPECT_EQ(Bytes(f.link.RxBuf.begin(), f.link.RxBuf.begin() + 7), Concat(kAck, {0x00}));
    // Byte 7 still holds garbage byte 7, 'A'+7 = 'H', from before the wrap.
    EXPECT_EQ(f.link.RxBuf[7], 'H') << "bytes behind the frame are what the wrap left there";
    // 1024 garbage bytes plus the six of the ACK; nothing after the frame is read.
    EXPECT_EQ(f.ports.Last->BytesRead(), 1030u);
}

TEST(ResponseRecogniser, ClearsTheLastAnswerBeforeTheNextCommand) {
    LinkFixture f(Answer(kAck, 1, 0));
    ASSERT_TRUE(f.Send(kSerialCommand).accepted);
    // Leaves a mark in the buffer to show that the next SendCommand clears it, even though that
    // command gets no answer.
    f.link.RxBuf[100] = 0x55;
    f.link.SendCommand(kSerialCommand.data(), 2);
    EXPECT_EQ(f.link.RxBuf[100], 0);
}

TEST(ResponseRecogniser, HangUpInTheMiddleEndsWithoutSpinning) {
    // With the hang-up at 7 ms, the bytes due at 5 and 6 ms arrive, so RxCount is 2, and the rest
    // never come.
    LinkFixture f(Answer(kAck, 5, 1), 1000, 7);
    const Outcome outcome = f.Send(kSerialCommand);
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(outcome.error, LinkError::PortLost);
    EXPECT_EQ(outcome.rxCount, 2);
    EXPECT_LE(outcome.tookMs, 328u);
    // About 300 ms of 20 ms waits allows at most 18 of them, which rules out spinning without
    // waiting.
    EXPECT_LE(f.ports.Last->Waits, 18) << "each empty pass waits its 20 ms";
    // At least 16 pump calls show that the window kept being served while the link waited.
    EXPECT_GE(f.pump.Calls, 16) << "the window is served while the link waits";
}

// Serving the window is the costly part of a byte's arrival: once per byte, and once per wait
// that ends without one, but not again for a wait that a byte ended.
TEST(ResponseRecogniser, ServesTheWindowOncePerByteAndOncePerEmptyWait) {
    // First byte at 25 ms, then one every 2 ms; the 22nd arrives at 25 + 21*2 = 67 ms.
    LinkFixture f(Answer(VersionAnswer(), 25, 2));
    const Outcome outcome = f.Send(kSerialCommand);
    ASSERT_TRUE(outcome.accepted);
    EXPECT_EQ(outcome.tookMs, 25u + 21 * 2);
    // The first 20 ms wait ends empty before the byte due at 25 ms; the next wait is ended by that
    // byte, and from then on each byte is served once.
    EXPECT_EQ(f.pump.Calls, 1 + 22) << "one empty wait before the first byte, then the bytes";
}

TEST(SerialLinkPort, WithoutAnOpenPortNothingIsSentAndNothingAccepted) {
    LinkFixture f(Answer(kAck, 1, 0));
    // A send before any open must fail as NotOpen and write nothing.
    EXPECT_EQ(f.link.SendCommand(kSerialCommand.data(), 2).error, LinkError::NotOpen);
    // Port 0 is refused by the link itself; the fixture's Open is never called.
    EXPECT_FALSE(f.link.OpenComm(0, "115200,n,8,1"));
    EXPECT_FALSE(f.link.IsOpen());
    EXPECT_EQ(f.ports.Last, nullptr) << "no port number, no open";
    ASSERT_TRUE(f.link.OpenComm(2, "115200,n,8,1"));
    // After CloseComm the link is closed again, so the send below must fail.
    f.link.CloseComm();
    EXPECT_FALSE(f.link.IsOpen());
    EXPECT_FALSE(f.link.SendCommand(kSerialCommand.data(), 2));
}

// A port that did not take its line settings is open all the same, and still carries a
// transaction; each refused setting is a line of the trace, with the value asked for, and
// nothing is written while the trace is off.
TEST(SerialLinkPort, SettingsThePortDidNotTakeAreTracedAndTheOpenStands) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    VirtualClock clock;
    CountingMessagePump pump;
    ScriptedPorts ports(clock, Answer(kAck, 1, 0));
    // Set before either link opens, so both ports refuse all four settings.
    ports.Refused = {LineSetting::Speed, LineSetting::Parity, LineSetting::DataBits,
                     LineSetting::StopBits};
    {
        WireTrace trace(file, "tool");
        SerialLink link(ports, clock, pump, trace);
        // 9600, odd parity, 7 data bits and 1.5 stop bits: the values each refusal line has to
        // show.
        ASSERT_TRUE(link.OpenComm(5, "9600,o,7,1.5"));
        EXPECT_TRUE(link.SendCommand(kSerialCommand.data(), 2));
        // A trace with no file writes nothing, so the COM6 open must leave no text behind.
        WireTrace off(nullptr, "tool");
        SerialLink quiet(ports, clock, pump, off);
        EXPECT_TRUE(quiet.OpenComm(6, "9600,o,7,1.5"));
    }
    std::rewind(file);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    for (const char* note : {"tool COM5 :: line setting not taken: speed 9600\n",
                             "tool COM5 :: line setting not taken: parity odd\n",
                             "tool COM5 :: line setting not taken: data bits 7\n",
                             "tool COM5 :: line setting not taken: stop bits 1.5\n"}) {
        EXPECT_NE(text.find(note), std::string::npos) << note << text;
    }
    // Four refusal lines, plus the command line and the answer line of the one transaction.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2) << "and the command, the answer";
    EXPECT_EQ(text.find("COM6"), std::string::npos);
}

}  // namespace
}  // namespace vm430
