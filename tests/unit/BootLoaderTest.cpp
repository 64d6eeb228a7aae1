// The module's boot loader, straight from the engine: what it answers, what it stores, and
// where a restart takes the module.
#include <gtest/gtest.h>

#include <numeric>

#include "BootProtocol.h"
#include "FirmwareImage.h"
#include "ModuleEngine.h"

namespace vm430::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using boot::Answer;
using boot::NakReason;
using boot::Request;

// Times in these tests are counted in nanoseconds, so kMs is one millisecond; it spaces host
// writes and bounds how long a reply is collected.
constexpr uint64_t kMs = 1'000'000;
// The restart delay given to every engine built here; WaitForRestart steps 10 ms past it, so the
// mode it reads is the one the engine settled in.
constexpr uint64_t kRestartNs = 100 * kMs;
// Whole application request frames, written to the engine as they stand; the serial frame draws a
// 14-byte reply only while the application runs, and the version frame is what AppVersion sends.
const Bytes kSerialFrame{0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D};
const Bytes kVersionFrame{0x0E, 0x00, 0x92, 0x00, 0x9C, 0x0D};

// Builds one boot request frame through boot::AppendFrame, with an empty payload by default, so no
// test lays out header or check bytes by hand.
Bytes Frame(Request type, uint8_t seq, const Bytes& payload = {}) {
    Bytes frame;
    boot::AppendFrame(frame, uint8_t(type), seq, payload);
    return frame;
}

// Begin's payload is the 32-bit address, then the 32-bit length, then the 16-bit block size: 10
// bytes in the order boot::PutU32 and PutU16 write them.
Bytes BeginPayload(uint32_t address, uint32_t length, uint16_t blockSize) {
    Bytes payload;
    boot::PutU32(payload, address);
    boot::PutU32(payload, length);
    boot::PutU16(payload, blockSize);
    return payload;
}

// Encodes a 16-bit value as the protocol does; it is used for the block counters in Data acks and
// for the sum sent with Verify.
Bytes U16(uint16_t value) {
    Bytes bytes;
    boot::PutU16(bytes, value);
    return bytes;
}

// Counting bytes that start at seed and wrap past 255, so Pattern(3, 254) gives 254, 255, 0;
// different seeds give blocks that differ in every byte.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), seed);
    return bytes;
}

// A host that talks to the engine in its own time, frame by frame.
class BootHost {
public:
    // Each host owns a fresh engine in its default state, which starts in the application; the
    // second setting is the restart delay.
    BootHost() : module(ModuleEngine::DefaultState(), {500'000, kRestartNs}) {}

    // Writes bytes and takes what the module sends until the line has been quiet for a while.
    Bytes Write(const Bytes& bytes) {
        // The engine is told the bytes arrived at the current clock; the clock then moves past
        // their sending time, kByteNs per byte, plus 20 ms of quiet.
        module.HostWrote(bytes.data(), bytes.size(), now);
        now += bytes.size() * ModuleEngine::kByteNs + 20 * kMs;
        Bytes answer;
        uint64_t due = 0;
        uint8_t byte = 0;
        // Only bytes that are due by the new clock are taken, so an answer still on its way stays
        // queued for the next write; the 2000-byte cap ends a reply that never stops.
        while (module.PeekByte(due, byte) && due <= now && answer.size() < 2000) {
            answer.push_back(byte);
            module.PopByte();
        }
        return answer;
    }
    // The frames among what the module sends after the bytes.
    std::vector<boot::Frame> Answers(const Bytes& bytes) {
        // The protocol's own parser reads the raw reply, so bytes that do not form a boot frame
        // are dropped and callers see only whole frames.
        boot::FrameParser parser;
        for (const uint8_t byte : Write(bytes)) {
            parser.Feed(byte);
        }
        std::vector<boot::Frame> frames;
        // Drains every complete frame; a reply with no frame or with two shows up in Ask as a
        // count other than one.
        while (std::optional<boot::Frame> frame = parser.Next()) {
            frames.push_back(*frame);
        }
        return frames;
    }
    // The one answer to a request; a failed expectation when there is not exactly one.
    boot::Frame Ask(Request type, uint8_t seq, const Bytes& payload = {}) {
        const std::vector<boot::Frame> frames = Answers(Frame(type, seq, payload));
        // EXPECT rather than ASSERT keeps a table-driven test going; an empty reply turns into a
        // default Frame, whose fields then fail the caller's own checks.
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? boot::Frame{} : frames.front();
    }
    Mode WaitForRestart() {
        // Moves the clock past the restart delay without sending anything, then reads the mode the
        // engine has reached.
        now += kRestartNs + 10 * kMs;
        return module.ModeAt(now);
    }
    void EnterBootLoader() {
        // A fatal failure here ends only this helper, not the test that called it.
        ASSERT_EQ(Ask(Request::EnterBootLoader, 1).type, uint8_t(Answer::Ack));
        ASSERT_EQ(WaitForRestart(), Mode::BootLoader);
    }
    // Begin, every block in turn and Verify, each acknowledged.
    void Download(const Bytes& image, uint16_t blockSize) {
        // Begin always names address 0 and the full image length; the case table shows that any
        // other address is refused.
        ASSERT_EQ(
            Ask(Request::Begin, 0x80, BeginPayload(0, uint32_t(image.size()), blockSize)).type,
            uint8_t(Answer::Ack));
        // Each Data frame carries its block index as its seq byte, and the last block is whatever
        // remains: 3000 bytes in blocks of 1024 go as 1024, 1024 and 952.
        for (size_t from = 0, block = 0; from < image.size(); from += blockSize, ++block) {
            const size_t length = std::min<size_t>(blockSize, image.size() - from);
            const Bytes data(image.begin() + ptrdiff_t(from),
                             image.begin() + ptrdiff_t(from + length));
            const boot::Frame ack = Ask(Request::Data, uint8_t(block), data);
            ASSERT_EQ(ack.type, uint8_t(Answer::Ack));
            // Each ack carries the number of blocks accepted so far, which is also the index of
            // the block the loader expects next.
            ASSERT_EQ(ack.payload, U16(uint16_t(block + 1)));
        }
        // Verify carries ImageSum of the whole image; only a matching sum is acked, and after that
        // the image counts as verified.
        ASSERT_EQ(Ask(Request::Verify, 0x81, U16(ImageSum(image))).type, uint8_t(Answer::Ack));
    }
    std::string AppVersion() {
        const Bytes answer = Write(kVersionFrame);
        // A 22-byte reply is read as the version answer, with the text in the 16 bytes from offset
        // 4; c_str() cuts it at the first zero byte, so a shorter version padded with zeros
        // compares equal to its plain text.
        return answer.size() == 22 ? std::string(answer.begin() + 4, answer.begin() + 20).c_str()
                                   : "no answer";
    }

    ModuleEngine module;
    // The host's clock in nanoseconds; only Write and WaitForRestart move it.
    uint64_t now = 0;
};

// Lets each TEST_F reach Ask, Write, module and now directly.
class BootModule : public testing::Test, public BootHost {};

TEST_F(BootModule, TheBootLoaderAnswersEachRequestByItsRules) {
    // One row per request: the frame to send and the reply type and payload expected; the reply's
    // seq must always echo the request's.
    struct Case {
        const char* name;
        Request type;
        uint8_t seq;
        Bytes payload;
        Answer answer;
        Bytes answerPayload;
    };
    // Most refusals carry only the reason byte.
    const auto nak = [](NakReason reason) { return Bytes{uint8_t(reason)}; };
    // Data refusals add the next expected block in two bytes, the second of them zero for the
    // small counts used here.
    const auto dataNak = [](NakReason reason, uint8_t next) {
        return Bytes{uint8_t(reason), next, 0};
    };
    // Blocks of 256, 256 and 88 bytes make the 600-byte image that the "begin" row announces, so
    // the last block is short and carries only the rest.
    const Bytes block0 = Pattern(256, 1);
    const Bytes block1 = Pattern(256, 7);
    const Bytes block2 = Pattern(88, 50);
    Bytes image = block0;
    image.insert(image.end(), block1.begin(), block1.end());
    image.insert(image.end(), block2.begin(), block2.end());
    const uint16_t sum = ImageSum(image);
    // The rows run in order against one engine, so each row meets what the rows above left behind.
    // The Begin rows fix its limits: a length of 65536 is taken and 65537 is not, block sizes from
    // 256 to 1024 pass while 255 and 1025 fail, a nonzero address fails, and an 8-byte payload
    // without a block size is refused.
    const std::vector<Case> cases{
        {"identify",
         Request::Identify,
         90,
         {},
         Answer::Identity,
         {0x06, 0x95, 0x4D, 0x82, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04}},
        {"data before begin", Request::Data, 0, block0, Answer::Nak,
         dataNak(NakReason::NotStarted, 0)},
        {"verify before begin", Request::Verify, 91, U16(sum), Answer::Nak,
         nak(NakReason::NotStarted)},
        {"empty image", Request::Begin, 92, BeginPayload(0, 0, 256), Answer::Nak,
         nak(NakReason::EmptyImage)},
        {"too large", Request::Begin, 93, BeginPayload(0, 65537, 256), Answer::Nak,
         nak(NakReason::TooLarge)},
        {"largest image", Request::Begin, 94, BeginPayload(0, 65536, 1024), Answer::Ack, {}},
        {"address", Request::Begin, 95, BeginPayload(4, 600, 256), Answer::Nak,
         nak(NakReason::BadAddress)},
        {"small blocks", Request::Begin, 96, BeginPayload(0, 600, 255), Answer::Nak,
         nak(NakReason::BadBlockSize)},
        {"large blocks", Request::Begin, 97, BeginPayload(0, 600, 1025), Answer::Nak,
         nak(NakReason::BadBlockSize)},
        {"begin without block size",
         Request::Begin,
         98,
         {0, 0, 0, 0, 0x58, 2, 0, 0},
         Answer::Nak,
         nak(NakReason::Refused)},
        {"unknown request", Request(0x7F), 99, {}, Answer::Nak, nak(NakReason::Refused)},
        {"begin", Request::Begin, 100, BeginPayload(0, 600, 256), Answer::Ack, {}},
        {"a block ahead", Request::Data, 1, block1, Answer::Ack, U16(0)},
        {"the block cut short", Request::Data, 0, Pattern(255, 1), Answer::Ack, U16(0)},
        {"block 0", Request::Data, 0, block0, Answer::Ack, U16(1)},
        {"block 0 again", Request::Data, 0, block0, Answer::Ack, U16(1)},
        {"verify early", Request::Verify, 101, U16(sum), Answer::Nak, nak(NakReason::Incomplete)},
        {"block 1", Request::Data, 1, block1, Answer::Ack, U16(2)},
        {"last block, the rest", Request::Data, 2, block2, Answer::Ack, U16(3)},
        {"a block beyond", Request::Data, 3, block2, Answer::Ack, U16(3)},
        {"wrong sum", Request::Verify, 102, U16(sum + 1), Answer::Nak,
         nak(NakReason::WrongChecksum)},
        {"start unverified",
         Request::StartApplication,
         103,
         {},
         Answer::Nak,
         nak(NakReason::NoImage)},
        {"verify", Request::Verify, 104, U16(sum), Answer::Ack, {}},
        {"enter again", Request::EnterBootLoader, 105, {}, Answer::Ack, {}},
    };
    // Trace of the counter: block 1 sent first and block 0 cut to 255 bytes are acked with 0 and
    // store nothing; block 0 takes it to 1, a repeat leaves it at 1, and it stops at 3 once 600
    // bytes are in, even for a block beyond.
    EnterBootLoader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const boot::Frame answer = Ask(c.type, c.seq, c.payload);
        EXPECT_EQ(answer.type, uint8_t(c.answer));
        EXPECT_EQ(answer.seq, c.seq);
        EXPECT_EQ(answer.payload, c.answerPayload);
    }
    // The stored image equals the three blocks joined, so the short block and the block sent out
    // of turn left no bytes behind.
    EXPECT_EQ(module.State().image, image);
    // The flag is still set after "enter again": EnterBootLoader sent to the boot loader is acked
    // but causes no restart, as the next line checks well past the delay.
    EXPECT_TRUE(module.State().imageVerified);
    EXPECT_EQ(module.ModeAt(now + kRestartNs * 2), Mode::BootLoader) << "no restart on Enter";
}

TEST_F(BootModule, TheApplicationHeedsOnlyTheRequestToEnterTheBootLoader) {
    // In the application, boot requests other than EnterBootLoader get no reply at all, not even a
    // Nak; Begin carries a valid payload, so the silence cannot come from its content.
    for (const Request ignored :
         {Request::Identify, Request::Begin, Request::Verify, Request::StartApplication}) {
        EXPECT_TRUE(Write(Frame(ignored, 5,
                                ignored == Request::Begin ? BeginPayload(0, 600, 256) : Bytes{}))
                        .empty())
            << int(ignored);
    }
    EXPECT_EQ(Write(kSerialFrame).size(), 14u) << "application frames as ever";
    // A lone boot start byte ahead of an application frame must not swallow that frame.
    Bytes strayStart{boot::kStart};
    strayStart.insert(strayStart.end(), kSerialFrame.begin(), kSerialFrame.end());
    EXPECT_EQ(Write(strayStart).size(), 14u) << "even behind a stray boot start byte";
    const boot::Frame ack = Ask(Request::EnterBootLoader, 6);
    EXPECT_EQ(ack.type, uint8_t(Answer::Ack));
    EXPECT_EQ(ack.seq, 6);
    // The ack goes out first, and the engine is already restarting at the same clock reading;
    // requests sent in that window are dropped.
    EXPECT_EQ(module.ModeAt(now), Mode::Restarting);
    EXPECT_TRUE(Write(Frame(Request::Identify, 7)).empty()) << "silent while restarting";
    EXPECT_EQ(WaitForRestart(), Mode::BootLoader);
    EXPECT_TRUE(Write(kSerialFrame).empty()) << "the boot loader ignores application frames";
    EXPECT_EQ(Ask(Request::Identify, 8).type, uint8_t(Answer::Identity));
    // An empty image with imageVerified set is the factory firmware state; StartApplication runs
    // it, and it reports V1.00 in the tests below.
    EXPECT_TRUE(module.State().image.empty()) << "entering erases nothing";
    EXPECT_TRUE(module.State().imageVerified);
}

TEST_F(BootModule, StartsTheDownloadedApplicationWithTheVersionItCarries) {
    // DemoImage returns nothing when the image is too small for its version text, so the ASSERT
    // guards the steps that follow.
    std::optional<Bytes> image = DemoImage(3000, "VM430-QA7 V2.04");
    ASSERT_TRUE(image);
    EnterBootLoader();
    // With 1024-byte blocks, the 3000 bytes go in three Data frames, the last of them 952 bytes.
    Download(*image, 1024);
    const boot::Frame ack = Ask(Request::StartApplication, 0x90);
    EXPECT_EQ(ack.type, uint8_t(Answer::Ack));
    EXPECT_EQ(module.ModeAt(now), Mode::Restarting);
    EXPECT_EQ(WaitForRestart(), Mode::Application);
    EXPECT_EQ(module.State().image, *image);
    // The restarted application reports the version carried inside the downloaded image, not the
    // factory one.
    EXPECT_EQ(AppVersion(), "VM430-QA7 V2.04");
}

TEST_F(BootModule, ABootLoaderWithTheFactoryFirmwareStartsItUnchanged) {
    EnterBootLoader();
    // Acked with no download at all, because the factory firmware still counts as verified.
    EXPECT_EQ(Ask(Request::StartApplication, 2).type, uint8_t(Answer::Ack));
    EXPECT_EQ(WaitForRestart(), Mode::Application);
    EXPECT_EQ(AppVersion(), "VM430-QA7 V1.00");
}

// A power cut brings the module back in its application if it has a verified image to run,
// otherwise in its boot loader; either way without the download it was in.
TEST(BootLoaderRestart, ComesBackInWhatTheImageStoreAllows) {
    // Each row prepares a fresh host, then a forced power cut shows which mode comes back and, in
    // the application, which version it reports.
    struct Case {
        const char* name;
        std::function<void(BootHost&)> before;
        Mode after;
        std::string version;
    };
    const std::optional<Bytes> image = DemoImage(1500, "VM430-QA7 V4.00");
    ASSERT_TRUE(image);
    const std::vector<Case> cases{
        {"application, factory firmware", [](BootHost&) {}, Mode::Application, "VM430-QA7 V1.00"},
        {"boot loader, factory firmware", [](BootHost& h) { h.EnterBootLoader(); },
         Mode::Application, "VM430-QA7 V1.00"},
        {"in the middle of a download",
         [](BootHost& h) {
             h.EnterBootLoader();
             h.Ask(Request::Begin, 0x80, BeginPayload(0, 1500, 1024));
         },
         Mode::BootLoader, ""},
        {"verified, not yet started",
         [&image](BootHost& h) {
             h.EnterBootLoader();
             h.Download(*image, 1024);
         },
         Mode::Application, "VM430-QA7 V4.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootHost host;
        // The rule restarts the module when a boot frame of type 0x7E arrives, which is the frame
        // written below; that frame draws no answer.
        host.module.AddFault(*ParseFaultRule("restart:boot=0x7E"));
        c.before(host);
        EXPECT_TRUE(host.Write(Frame(Request(0x7E), 1)).empty()) << "no answer";
        EXPECT_EQ(host.module.ModeAt(host.now), Mode::Restarting);
        // Once Begin is acked, the factory firmware no longer counts as runnable, so a cut during
        // a download comes back in the boot loader; a finished and verified download comes back
        // running its own version.
        EXPECT_EQ(host.WaitForRestart(), c.after);
        if (c.after == Mode::Application) {
            EXPECT_EQ(host.AppVersion(), c.version);
        } else {
            // Block 0 is refused as NotStarted, so the Begin made before the cut did not survive
            // it.
            EXPECT_EQ(host.Ask(Request::Data, 0, Pattern(1024, 0)).payload,
                      Bytes({uint8_t(NakReason::NotStarted), 0, 0}))
                << "the download is forgotten";
        }
    }
}

TEST_F(BootModule, APowerCutSilencesAnAnswerOnItsWay) {
    // The first rule restarts the module once, on the identify request; the second, once, makes
    // the reply matched by cmd=0x91 trickle out with gaps.
    module.AddFault(*ParseFaultRule("restart:boot=identify:times=1"));
    module.AddFault(*ParseFaultRule("trickle:cmd=0x91:gap=5:times=1"));
    const Bytes serial = kSerialFrame;
    // Written without moving the clock, so its trickling reply is still going out when the
    // identify request arrives and cuts the power.
    module.HostWrote(serial.data(), serial.size(), now);
    // Fewer than 14 bytes means the reply stopped partway; the identify request itself gets
    // nothing, since the module was in the application and then restarting.
    EXPECT_TRUE(Write(Frame(Request::Identify, 1)).size() < 14u)
        << "the trickling answer stops at the cut";
    // The default state comes back in the application, where the serial frame again gets its full
    // reply.
    EXPECT_EQ(WaitForRestart(), Mode::Application);
    EXPECT_EQ(Write(kSerialFrame).size(), 14u);
}

TEST_F(BootModule, NaksADamagedBlockOnceUntilItArrives) {
    EnterBootLoader();
    ASSERT_EQ(Ask(Request::Begin, 0x80, BeginPayload(0, 1024, 256)).type, uint8_t(Answer::Ack));
    module.AddFault(*ParseFaultRule("damage:block=1:times=2"));
    const Bytes block0 = Pattern(256, 0);
    const Bytes block1 = Pattern(256, 1);
    // A valid frame for block 2 with one bit flipped in byte 100, so the frame is damaged on the
    // line rather than by a fault rule.
    Bytes damagedNatural = Frame(Request::Data, 2, Pattern(256, 2));
    damagedNatural[100] ^= 0x01;

    EXPECT_EQ(Ask(Request::Data, 0, block0).payload, U16(1));
    const boot::Frame nak = Ask(Request::Data, 1, block1);
    EXPECT_EQ(nak.type, uint8_t(Answer::Nak));
    EXPECT_EQ(nak.seq, 1);
    // The Nak names the damage and block 1 as the block still expected.
    EXPECT_EQ(nak.payload, Bytes({uint8_t(NakReason::Damaged), 1, 0}));
    // The second faulted copy of block 1 is damaged too but gets no reply: the loader sends one
    // Damaged Nak per expected block.
    EXPECT_TRUE(Write(Frame(Request::Data, 1, block1)).empty()) << "one Nak per block";
    // The same rule silences a frame damaged on the line, since block 1 has already had its Nak.
    EXPECT_TRUE(Write(damagedNatural).empty()) << "nor for a frame damaged on the line";
    // Both faulted frames are spent, so the third copy goes through and the counter reaches 2.
    EXPECT_EQ(Ask(Request::Data, 1, block1).payload, U16(2)) << "the fault is used up";
    EXPECT_EQ(Ask(Request::Data, 2, Pattern(256, 2)).payload, U16(3));
    // Progress to block 3 lifts the one-Nak rule, so the same line-damaged frame now draws a
    // Damaged Nak naming block 3.
    EXPECT_EQ(Answers(damagedNatural).at(0).payload, Bytes({uint8_t(NakReason::Damaged), 3, 0}))
        << "after progress, the next damaged frame gets its Nak";
    ASSERT_EQ(module.Log().size() > 3, true);
    const auto damaged = std::count_if(module.Log().begin(), module.Log().end(), [](auto& e) {
        return e.kind == LogEntry::Kind::Garbage && e.note == "damaged";
    });
    // Of the four damaged frames sent in this test, two are logged as garbage with the note
    // "damaged".
    EXPECT_EQ(damaged, 2);
}

TEST_F(BootModule, FindsFramesBehindNoiseAndFalseStarts) {
    EnterBootLoader();
    const Bytes identify = Frame(Request::Identify, 3);
    // Each noise is sent just ahead of a real identify frame: the parser must drop the false
    // candidate, whether its length is impossible, it would end inside the real frame, it is torn
    // after four bytes, or it would end far past the bytes sent, and then find the real frame.
    const std::vector<std::pair<const char*, Bytes>> noises{
        {"noise", {0x00, 0x0E, 0x55}},
        {"a start with an impossible length", {0xB5, 0x04, 0x00, 0xFF, 0xFF}},
        {"a start whose frame ends in the real one", {0xB5, 0x01, 0x00, 0x01, 0x00}},
        {"a torn frame", Bytes(identify.begin(), identify.begin() + 4)},
        {"a start whose frame would end far beyond", {0xB5, 0x01, 0x00, 0x00, 0x02}},
    };
    for (const auto& [name, noise] : noises) {
        SCOPED_TRACE(name);
        Bytes bytes = noise;
        bytes.insert(bytes.end(), identify.begin(), identify.end());
        // Exactly one Identity answer means the noise drew no reply of its own and hid nothing.
        const std::vector<boot::Frame> frames = Answers(bytes);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].type, uint8_t(Answer::Identity));
    }
}

// Each rule runs on a fresh engine put straight into the boot loader by setting its mode, with no
// restart; each check sees the raw bytes, not parsed frames.
TEST(BootLoaderFaults, ShapeTheBootLoadersAnswers) {
    struct Case {
        const char* rule;
        Request request;
        std::function<void(const Bytes&)> check;
    };
    // Reference frames built from answer types with seq 4, matching the request written below;
    // identity carries the payload that the Identify row expects.
    const Bytes ack = Frame(Request(Answer::Ack), 4);
    Bytes identity = Frame(Request(Answer::Identity), 4,
                           {0x06, 0x95, 0x4D, 0x82, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04});
    const std::vector<Case> cases{
        {"silence", Request::Identify, [](const Bytes& a) { EXPECT_TRUE(a.empty()); }},
        {"checksum", Request::Identify,
         [&](const Bytes& a) {
             ASSERT_EQ(a.size(), identity.size());
             // The checksum fault flips both last bytes with 0xFF and keeps the length.
             EXPECT_EQ(a[a.size() - 1], identity.back() ^ 0xFF);
             EXPECT_EQ(a[a.size() - 2], identity[identity.size() - 2] ^ 0xFF);
         }},
        {"length", Request::Identify,
         [](const Bytes& a) {
             // The length fault drops the last payload byte of an Identity answer, and gives an
             // empty Ack payload one zero byte.
             const Bytes payload{0x06, 0x95, 0x4D, 0x82, 0x00, 0x00, 0x01, 0x00, 0x00};
             EXPECT_EQ(a, Frame(Request(Answer::Identity), 4, payload));
         }},
        {"length", Request::EnterBootLoader,
         [](const Bytes& a) { EXPECT_EQ(a, Frame(Request(Answer::Ack), 4, {0})); }},
        {"stray", Request::Identify,
         [&](const Bytes& a) {
             ASSERT_EQ(a.size(), identity.size() + 1);
             // The stray fault puts one zero byte ahead of the intact frame.
             EXPECT_EQ(a[0], 0x00);
             EXPECT_TRUE(std::equal(identity.begin(), identity.end(), a.begin() + 1));
         }},
        {"refuse", Request::Identify,
         [](const Bytes& a) {
             EXPECT_EQ(a, Frame(Request(Answer::Nak), 4, {uint8_t(NakReason::Refused)}));
         }},
        {"stream", Request::Identify,
         [](const Bytes& a) {
             EXPECT_GT(a.size(), 100u);
             // The stream fault sends over 100 bytes, none of them a start byte.
             EXPECT_EQ(std::count(a.begin(), a.end(), boot::kStart), 0);
         }},
        {"hangup", Request::Identify,
         [&](const Bytes& a) { EXPECT_EQ(a.size(), identity.size() / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ModuleEngine module(ModuleEngine::DefaultState(), {500'000, kRestartNs});
        module.State().mode = Mode::BootLoader;
        module.AddFault(*ParseFaultRule(c.rule));
        const Bytes request = Frame(c.request, 4);
        module.HostWrote(request.data(), request.size(), 0);
        Bytes answer;
        uint64_t due = 0;
        uint8_t byte = 0;
        // Reading stops at 30 ms and, once the engine reports a hang-up time, at that time; the
        // hangup row expects half of the identity frame.
        while (module.PeekByte(due, byte) && due < 30 * kMs &&
               (!module.HangUpAtNs() || due <= *module.HangUpAtNs())) {
            answer.push_back(byte);
            module.PopByte();
        }
        c.check(answer);
        // Each fault also leaves its name as the note on the last log entry.
        EXPECT_EQ(module.Log().back().note, FaultName(ParseFaultRule(c.rule)->fault));
    }
}

TEST(BootFaultRules, SelectApplicationOrBootFrames) {
    struct Case {
        const char* rule;
        ReceivedFrame frame;
        bool selected;
    };
    const uint8_t data = uint8_t(Request::Data);
    const uint8_t verify = uint8_t(Request::Verify);
    // A plain rule selects any frame; cmd and sub select only application frames; boot names a
    // request by name or number and selects only boot frames of that type; block=n selects only
    // boot Data frames whose detail is n.
    const std::vector<Case> cases{
        {"damage", {false, 0x91, 0}, true},
        {"damage", {true, verify, 3}, true},
        {"damage:cmd=0x91", {true, 0x91, 0}, false},
        {"damage:sub=3", {true, data, 3}, false},
        {"damage:boot=data", {true, data, 7}, true},
        {"damage:boot=data", {false, data, 0}, false},
        {"damage:boot=verify", {true, verify, 1}, true},
        {"damage:boot=0x05", {true, verify, 1}, true},
        {"damage:boot=start", {true, verify, 1}, false},
        {"damage:block=3", {true, data, 3}, true},
        {"damage:block=3", {true, data, 4}, false},
        {"damage:block=3", {true, verify, 3}, false},
        {"damage:block=3", {false, data, 3}, false},
        {"restart:boot=data:block=5", {true, data, 5}, true},
    };
    for (const Case& c : cases) {
        const std::optional<FaultRule> rule = ParseFaultRule(c.rule);
        ASSERT_TRUE(rule) << c.rule;
        EXPECT_EQ(rule->Selects(c.frame), c.selected)
            << c.rule << " on " << c.frame.boot << " " << int(c.frame.type) << " "
            << int(c.frame.detail);
    }
    // Refused: application selectors mixed with boot ones, block with a boot type other than data,
    // unknown type names, an empty value, and numbers that do not fit in one byte.
    for (const char* bad :
         {"damage:cmd=0x91:boot=data", "damage:sub=1:block=1", "damage:boot=verify:block=2",
          "damage:boot=load", "damage:block=256", "damage:block=", "restart:boot=0x100"}) {
        EXPECT_FALSE(ParseFaultRule(bad)) << bad;
    }
}

TEST(FirmwareImages, DeriveTheVersionTheApplicationReports) {
    const auto withText = [](std::string_view text, size_t at, size_t size) {
        // The image is filled with 0x11, with the text placed at the given offset.
        Bytes image(size, 0x11);
        std::copy(text.begin(), text.end(), image.begin() + ptrdiff_t(at));
        return image;
    };
    Bytes wraps(257, 0xFF);
    wraps.push_back(0x01);
    // The version text ends at the first zero byte, is cut to 16 characters and is found at any
    // offset; with no version after the prefix, "#" and four hex digits of the byte sum are used:
    // 0xAB + 0x0F gives 00BA, and 257 × 0xFF + 1 = 65536 wraps to 0000.
    const std::vector<std::pair<Bytes, std::string>> cases{
        {withText(std::string("VM430-QA7 V3.1\0zz", 17), 5, 40), "VM430-QA7 V3.1"},
        {withText("VM430-QA7 V3.1-beta-long", 5, 40), "VM430-QA7 V3.1-b"},
        {withText("VM430-QA7 V9", 28, 40), "VM430-QA7 V9"},
        {withText("VM430-QA7 ", 0, 12), "VM430-QA7 #0272"},
        {wraps, "VM430-QA7 #0000"},
        {Bytes{0xAB, 0x0F}, "VM430-QA7 #00BA"},
    };
    for (const auto& [image, version] : cases) {
        EXPECT_EQ(DerivedVersion(image), version);
    }
}

TEST(FirmwareImages, PackIntoZfwFilesAndBack) {
    const Bytes zeros(20, 0);
    const std::optional<Bytes> file = PackZfw(zeros);
    ASSERT_TRUE(file);
    // Pinned byte for byte, so any change to the packed layout fails here.
    const Bytes expected{'V',  'M',  '4',  '3',  '0',  '-',  'Q',  'A',  '7',  0x01, 20,   0,
                         0,    0,    0,    0,    0x3C, 0xA1, 0x07, 0xE5, 0x92, 0x4D, 0xB8, 0x16,
                         0x3C, 0xA1, 0x07, 0xE5, 0x92, 0x4D, 0xB8, 0x16, 0x3C, 0xA1, 0x07, 0xE5};
    EXPECT_EQ(*file, expected);

    const std::optional<Bytes> demo = DemoImage(kMaxImageLength, "VM430-QA7 V1.10");
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo, DemoImage(kMaxImageLength, "VM430-QA7 V1.10")) << "the same every time";
    EXPECT_EQ(DerivedVersion(*demo), "VM430-QA7 V1.10");
    // The 15-character version is followed by its terminating zero byte.
    EXPECT_EQ((*demo)[kDemoVersionOffset + 15], 0);
    const std::optional<Bytes> packed = PackZfw(*demo);
    ASSERT_TRUE(packed);
    // The packed header holds the image length at offset 10 and ImageSum at offset 12, both as
    // 16-bit values.
    EXPECT_EQ(boot::GetU16(*packed, 10), kMaxImageLength);
    EXPECT_EQ(boot::GetU16(*packed, 12), ImageSum(*demo));
    EXPECT_EQ(UnpackZfw(*packed), demo);

    EXPECT_FALSE(PackZfw(Bytes{}));
    EXPECT_FALSE(PackZfw(Bytes(kMaxImageLength + 1, 0)));
    // An image that ends right after the 15 characters has no room for the zero, so DemoImage
    // refuses it.
    EXPECT_FALSE(DemoImage(kDemoVersionOffset + 15, "VM430-QA7 V1.10")) << "no room for the zero";
    Bytes notZfw = *packed;
    // Changing a single byte of the leading name is enough for UnpackZfw to refuse the file.
    notZfw[8] = '8';
    EXPECT_FALSE(UnpackZfw(notZfw));
}

}  // namespace
}  // namespace vm430::sim
