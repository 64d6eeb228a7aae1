// The download library's client against the simulated module's boot loader, on simulated
// serial ports in virtual time.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "BootLoaderClient.h"
#include "BootProtocol.h"
#include "FirmwareImage.h"
#include "ModuleEngine.h"
#include "WireTrace.h"
#include "support/CoreFakes.h"
#include "support/SimulatedPorts.h"
#include "support/VirtualClock.h"

namespace vm430 {
namespace {

using Bytes = std::vector<uint8_t>;
using dfu::BootLoaderClient;
using sim::LogEntry;
using sim::Mode;
using sim::ModuleEngine;

constexpr uint32_t kId = boot::kBootLoaderId;
constexpr uint32_t kKey = boot::kBootLoaderKey;
constexpr uint32_t kRestartMs = 1500;
// Far beyond any of the client's waits together, and far below a client that never gives up.
constexpr uint32_t kGiveUpWithinMs = 20'000;

// The default is an image of kMaxImageLength bytes, and the 13-block expectations below rest on
// that length.
Bytes Image(size_t size = kMaxImageLength, std::string_view version = "VM430-QA7 V1.10") {
    return *sim::DemoImage(size, version);
}

// Matches on the start byte and the request type in the first two bytes; entries of two bytes or
// fewer never match.
bool IsBootFrame(const LogEntry& entry, boot::Request type) {
    return entry.bytes.size() > 2 && entry.bytes[0] == boot::kStart &&
           entry.bytes[1] == uint8_t(type);
}

// Pauses between Data frames on the line; none while the client keeps it busy.
int DataFramePausesIn(const ModuleEngine& module) {
    // The time one full Data frame with 1024 payload bytes takes on the line. A Data frame that
    // starts exactly this long after the previous one followed it with no gap.
    const uint64_t frameNs =
        (boot::kHeaderSize + 1024 + boot::kTrailerSize) * ModuleEngine::kByteNs;
    std::optional<uint64_t> last;
    int pauses = 0;
    for (const LogEntry& entry : module.Log()) {
        if (IsBootFrame(entry, boot::Request::Data)) {
            // For example, frames at 0 and at frameNs add nothing, while a frame at 3·frameNs
            // after one at frameNs adds one pause.
            pauses += last && entry.atNs != *last + frameNs ? 1 : 0;
            last = entry.atNs;
        }
    }
    return pauses;
}

class BootLoaderClientTest : public testing::Test {
protected:
    // The restart time is handed to the engine in nanoseconds, the unit of line time. The module
    // sits on COM1, where a client with no stored port starts its search.
    BootLoaderClientTest()
        : module(ModuleEngine::DefaultState(), {500'000, kRestartMs * 1'000'000}) {
        ports.Attach(1, module);
    }

    // NowNs brings the line time up to the virtual clock before the mode is read.
    Mode ModeNow() { return module.ModeAt(ports.NowNs()); }
    Mode ModeAfterRestart() {
        // Sleeps 100 ms past kRestartMs so that any restart begun by the last call has finished
        // before the mode is read.
        clock.Sleep(kRestartMs + 100);
        return ModeNow();
    }
    int32_t Download(const Bytes& image) {
        // Writes to address 0 with the image's own sum, so a failure here comes from the line or
        // the module.
        return client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image));
    }
    // Data frames that reached the module, damaged ones too, by block.
    std::map<int, int> DataFramesByBlock() const {
        std::map<int, int> count;
        for (const LogEntry& entry : module.Log()) {
            // A damaged Data frame is logged with that note instead of as a Command. It is counted
            // anyway, so a block sent again shows a count of 2.
            const bool taken = entry.kind == LogEntry::Kind::Command || entry.note == "damaged";
            if (taken && IsBootFrame(entry, boot::Request::Data)) {
                // Keyed on the third byte, which holds a Data frame's block, so the map gives each
                // block with the times it was seen.
                ++count[entry.bytes[2]];
            }
        }
        return count;
    }
    int DataFramePauses() const { return DataFramePausesIn(module); }
    int Requests(boot::Request type) const {
        // Only frames the module took as Commands count, so a request that was damaged and then
        // resent counts once.
        return int(std::count_if(module.Log().begin(), module.Log().end(), [type](auto& entry) {
            return entry.kind == LogEntry::Kind::Command && IsBootFrame(entry, type);
        }));
    }
    // The rule uses the simulator's fault syntax, for example damage:block=3:times=1 to damage
    // block 3 once.
    void AddFault(const char* rule) { module.AddFault(*sim::ParseFaultRule(rule)); }

    VirtualClock clock;
    SimulatedPorts ports{clock};
    ModuleEngine module;
    int storedPort = 0;
    // The stored port comes from a lambda over storedPort. It stays 0 here, so the search starts
    // at COM1.
    BootLoaderClient client{ports, clock, [this] { return storedPort; }};
};

TEST_F(BootLoaderClientTest, ResetToIspRestartsTheApplicationIntoItsBootLoader) {
    // ResetToIsp, Download and ResetToAp all return 1 on success and 0 on failure in every test
    // here.
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    EXPECT_EQ(ModeNow(), Mode::BootLoader);
    EXPECT_GE(clock.NowMs(), kRestartMs) << "it waited for the restart";
    EXPECT_EQ(Requests(boot::Request::EnterBootLoader), 1);
    // FoundPort is the COM number where the search found the boot loader.
    EXPECT_EQ(client.FoundPort(), 1);
}

TEST_F(BootLoaderClientTest, ResetToIspFindsABootLoaderAsItIs) {
    // A module already in its boot loader needs no EnterBootLoader: one Identify confirms it.
    module.State().mode = Mode::BootLoader;
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    EXPECT_EQ(Requests(boot::Request::EnterBootLoader), 0);
    EXPECT_EQ(Requests(boot::Request::Identify), 1);
}

TEST(BootLoaderClientSearch, TriesTheStoredPortFirstThenCom1Onwards) {
    struct Case {
        int modulePort;
        int storedPort;
        std::vector<int> opened;
    };
    // Each case gives where the module is, what is stored, and the opens expected. In {2, 9, {9,
    // 1, 2}}, the stored COM9 has no line and is tried first; the search then goes from COM1 up to
    // COM2, where the module answers.
    for (const Case& c : std::vector<Case>{{5, 5, {5}}, {3, 0, {1, 2, 3}}, {2, 9, {9, 1, 2}}}) {
        SCOPED_TRACE(c.modulePort);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine module;
        module.State().mode = Mode::BootLoader;
        ports.Attach(c.modulePort, module);
        BootLoaderClient client(ports, clock, [&c] { return c.storedPort; });
        EXPECT_EQ(client.ResetToIsp(kId, kKey), 1);
        EXPECT_EQ(ports.OpenRequests, c.opened);
        EXPECT_EQ(client.FoundPort(), c.modulePort);
    }
}

// A client bound to COM5 works there and nowhere else, whatever COM5 does: it never takes a
// port that another client may be updating a module on.
TEST(BootLoaderClientSearch, AClientForOnePortNeverOpensAnother) {
    struct Case {
        const char* name;
        bool plugged;       // a module on COM5
        const char* fault;  // on its frames
        bool updated;
    };
    // Only the first case updates. A silent module and a missing COM5 both fail without the client
    // falling back to COM1, where a ready boot loader waits.
    const std::vector<Case> cases{{"a module", true, nullptr, true},
                                  {"a silent module", true, "silence", false},
                                  {"no port", false, nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine elsewhere;
        elsewhere.State().mode = Mode::BootLoader;
        ports.Attach(1, elsewhere);
        ModuleEngine module;
        if (c.plugged) {
            ports.Attach(5, module);
        }
        if (c.fault != nullptr) {
            module.AddFault(*sim::ParseFaultRule(c.fault));
        }
        // A trace with no file writes nothing; it only fills the client's trace argument.
        WireTrace off(nullptr, "cli");
        BootLoaderClient client(ports, clock, BootLoaderClient::OnlyPort{5}, off);
        const Bytes image = Image(3000, "VM430-QA7 V7.00");
        const bool updated =
            client.ResetToIsp(kId, kKey) == 1 &&
            client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image)) == 1 &&
            client.ResetToAp() == 1;
        EXPECT_EQ(updated, c.updated);
        EXPECT_FALSE(ports.OpenRequests.empty());
        // Every open request, retries included, is for COM5.
        EXPECT_EQ(std::count(ports.OpenRequests.begin(), ports.OpenRequests.end(), 5),
                  std::ssize(ports.OpenRequests));
        // The module on COM1 received nothing at all.
        EXPECT_TRUE(elsewhere.Log().empty());
    }
}

TEST_F(BootLoaderClientTest, AnotherIdentityIsNoBootLoaderOfOurs) {
    module.State().mode = Mode::BootLoader;
    EXPECT_EQ(client.ResetToIsp(kId, kKey ^ 1), 0);
    EXPECT_EQ(client.ResetToIsp(kId + 1, kKey), 0);
    // Two failed calls of 16 opens each; no port is stored, so each call goes through the whole
    // range.
    EXPECT_EQ(ports.OpenRequests.size(), 32u) << "every port tried, each time";
    EXPECT_EQ(Requests(boot::Request::StartApplication), 0);
    EXPECT_EQ(ModeAfterRestart(), Mode::BootLoader) << "where it was";
}

// The call restarted the module into a boot loader that is not the one asked for: it starts
// the application again, so the module is where it was.
TEST_F(BootLoaderClientTest, AnotherIdentityAfterARestartStartsTheApplicationAgain) {
    // Each pair differs from the expected identity in one value: the key with its low bit flipped,
    // or the next id.
    for (const auto& [id, key] : {std::pair{kId, kKey ^ 1}, std::pair{kId + 1, kKey}}) {
        EXPECT_EQ(client.ResetToIsp(id, key), 0);
        EXPECT_EQ(ModeAfterRestart(), Mode::Application);
    }
    EXPECT_EQ(Requests(boot::Request::EnterBootLoader), 2);
    EXPECT_EQ(Requests(boot::Request::StartApplication), 2);
    // FoundPort goes back to 0 after a search that found no matching boot loader.
    EXPECT_EQ(client.FoundPort(), 0);
    // Neither failed call touched the image in flash.
    EXPECT_EQ(module.State().version, "VM430-QA7 V1.00") << "the factory firmware, as before";
}

TEST_F(BootLoaderClientTest, DownloadsAnImageAndStartsItsApplication) {
    const Bytes image = Image(kMaxImageLength, "VM430-QA7 V2.31");
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    ASSERT_EQ(Download(image), 1);
    EXPECT_EQ(module.State().image, image);
    EXPECT_TRUE(module.State().imageVerified);
    // Thirteen blocks, 0 to 12, each sent exactly once for an image of kMaxImageLength bytes.
    const std::map<int, int> once{{0, 1}, {1, 1}, {2, 1}, {3, 1},  {4, 1},  {5, 1}, {6, 1},
                                  {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}};
    EXPECT_EQ(DataFramesByBlock(), once);
    EXPECT_EQ(DataFramePauses(), 0) << "blocks in flight keep the line busy";

    ASSERT_EQ(client.ResetToAp(), 1);
    EXPECT_EQ(ModeAfterRestart(), Mode::Application);
    EXPECT_EQ(module.State().version, "VM430-QA7 V2.31");
}

// The progress a download reports: from none to all blocks, never back, also when a damaged
// block is sent again with the window behind it.
TEST_F(BootLoaderClientTest, ReportsTheDownloadsProgressInOrder) {
    std::vector<int> percents;
    client.SetProgress(
        [&percents](size_t done, size_t total) { percents.push_back(int(done * 100 / total)); });
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    // The same download twice in one session, the second with block 3 damaged once. Both must
    // report the same sequence, so a resend never moves progress backwards.
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged);
        if (damaged) {
            AddFault("damage:block=3:times=1");
        }
        percents.clear();
        ASSERT_EQ(Download(Image()), 1);
        EXPECT_EQ(percents, (std::vector{0, 7, 15, 23, 30, 38, 46, 53, 61, 69, 76, 84, 92, 100}));
    }
}

TEST_F(BootLoaderClientTest, SendsADamagedBlockAgainWithTheWindowBehindIt) {
    AddFault("damage:block=3:times=1");
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    ASSERT_EQ(Download(Image()), 1);
    std::map<int, int> expected;
    for (int block = 0; block < 13; ++block) {
        // Block 3 and the kWindow - 1 blocks sent after it go out twice, so the blocks in [3, 3 +
        // kWindow) count 2 and every other block counts 1.
        expected[block] = block >= 3 && block < 3 + BootLoaderClient::kWindow ? 2 : 1;
    }
    EXPECT_EQ(DataFramesByBlock(), expected);
    EXPECT_EQ(DataFramePauses(), 0) << "resent on the Nak, without waiting for a time-out";
}

TEST_F(BootLoaderClientTest, ARestartInTheMiddleFailsTheDownloadButNotTheNext) {
    // The module restarts once, when block 5 arrives.
    AddFault("restart:block=5:times=1");
    const Bytes image = Image(kMaxImageLength, "VM430-QA7 V3.00");
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    EXPECT_EQ(Download(image), 0);
    EXPECT_EQ(ModeAfterRestart(), Mode::BootLoader) << "nothing verified to start";
    EXPECT_FALSE(module.State().imageVerified);

    // The next download works without a new ResetToIsp, because the module came back up in its
    // boot loader.
    ASSERT_EQ(Download(image), 1);
    ASSERT_EQ(client.ResetToAp(), 1);
    EXPECT_EQ(ModeAfterRestart(), Mode::Application);
    EXPECT_EQ(module.State().version, "VM430-QA7 V3.00");
}

TEST(BootLoaderClientRequests, ADamagedRequestIsSentAgain) {
    const Bytes image = Image(4000, "VM430-QA7 V5.00");
    // One rule for each request the client sends, each damaged once. Every request must be sent
    // again, and the whole update must still end in the new application.
    for (const char* rule :
         {"damage:boot=enter:times=1", "damage:boot=identify:times=1", "damage:boot=begin:times=1",
          "damage:boot=verify:times=1", "damage:boot=start:times=1"}) {
        SCOPED_TRACE(rule);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine module;
        module.AddFault(*sim::ParseFaultRule(rule));
        ports.Attach(1, module);
        // No stored port, so the search reaches the module on COM1 first.
        BootLoaderClient client(ports, clock, [] { return 0; });
        ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
        ASSERT_EQ(client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image)), 1);
        ASSERT_EQ(client.ResetToAp(), 1);
        clock.Sleep(kRestartMs + 100);
        EXPECT_EQ(module.ModeAt(ports.NowNs()), Mode::Application);
        EXPECT_EQ(module.State().version, "VM430-QA7 V5.00");
    }
}

TEST_F(BootLoaderClientTest, TheBootLoaderRefusesAnEmptyImage) {
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    const uint8_t none = 0;
    // Length 0 with a pointer to one real byte, so the call asks for nothing from a valid address.
    EXPECT_EQ(client.Download(&none, 0, 0, 0), 0);
    EXPECT_EQ(Requests(boot::Request::Begin), 1) << "the boot loader was asked";
    // The last log entry is the boot loader's answer. Its second byte is the answer type, and the
    // byte at index 5 is the Nak's reason.
    EXPECT_EQ(module.Log().back().bytes[1], uint8_t(boot::Answer::Nak));
    EXPECT_EQ(module.Log().back().bytes[5], uint8_t(boot::NakReason::EmptyImage));
    // Refusing the empty image leaves the factory firmware still marked verified.
    EXPECT_TRUE(module.State().imageVerified) << "the factory firmware is still there";
}

TEST_F(BootLoaderClientTest, ResetToApNeedsAVerifiedImage) {
    const Bytes image = Image();
    ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
    // The sum with its low bit flipped cannot match, so Verify fails, the download returns 0 and
    // nothing verified exists to start.
    EXPECT_EQ(client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image) ^ 1u), 0);
    EXPECT_EQ(client.ResetToAp(), 0);
    EXPECT_EQ(ModeAfterRestart(), Mode::BootLoader);
    EXPECT_EQ(client.ResetToIsp(kId, kKey), 1) << "ready to try again";
}

// A request's seq is never a block's, so a late answer to a resent block cannot pass for the
// answer to Verify, whatever seq Verify gets.
TEST(BootLoaderClientAnswers, ALateBlockAnswerIsNotTakenForVerifysAnswer) {
    const Bytes image = Image();
    // Each round makes identifies + 1 ResetToIsp calls first, which changes how many requests come
    // before Verify.
    for (int identifies = 0; identifies < 20; ++identifies) {
        SCOPED_TRACE(identifies);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine module;
        module.State().mode = Mode::BootLoader;
        // A 400 ms gap in block 12's answer, beyond the 300 ms allowed between bytes, makes that
        // answer arrive late.
        module.AddFault(*sim::ParseFaultRule("gap:block=12:times=1:gap=400"));
        ports.Attach(1, module);
        BootLoaderClient client(ports, clock, [] { return 0; });
        for (int i = 0; i <= identifies; ++i) {
            ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
        }
        // The sum is wrong on purpose. The download may return 1 only if the late block answer
        // were taken for Verify's Ack, so 0 shows it was not.
        EXPECT_EQ(client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image) ^ 1u),
                  0);
    }
}

// Answers that come slowly, a byte at a time or with a pause in the middle. Within the bounds
// of an answer (300 ms between two bytes, a second from the first to the last) the update goes
// through, and acknowledgements as fast as the blocks keep the line busy; past either bound,
// the call waiting for the answer fails, and soon.
TEST(BootLoaderClientAnswers, SlowAnswersAreTakenWithinTheirBounds) {
    struct Case {
        const char* rule;
        const char* fails;  // the call that fails, or none
        bool lineBusy = true;
    };
    // trickle pauses after every byte of an answer, while gap pauses once in the middle. Identify
    // passes at 60 ms a byte but fails at 70: each gap stays under 300 ms, but the whole answer no
    // longer fits within 1000 ms. Data answers at 60 ms a byte still pass, but they leave pauses
    // between Data frames, so lineBusy is false.
    const std::vector<Case> cases{
        {"trickle:gap=10", ""},
        {"trickle:boot=identify:gap=10", ""},
        {"trickle:boot=identify:gap=60", ""},
        {"trickle:boot=data:gap=60", "", false},
        {"gap:boot=identify:gap=290", ""},
        {"gap:boot=identify:gap=310", "ResetToIsp"},
        {"trickle:boot=identify:gap=70", "ResetToIsp"},
        {"trickle:boot=enter:gap=200", "ResetToIsp"},
        {"trickle:boot=begin:gap=200", "Download"},
        {"trickle:boot=data:gap=150", "Download"},
        {"gap:boot=verify:gap=400", "Download"},
        {"trickle:boot=start:gap=200", "ResetToAp"},
    };
    const Bytes image = Image(5000, "VM430-QA7 V6.00");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine module;
        module.AddFault(*sim::ParseFaultRule(c.rule));
        ports.Attach(1, module);
        BootLoaderClient client(ports, clock, [] { return 0; });
        // The three calls in the order an update makes them; the first one to return 0 ends the
        // case.
        const std::vector<std::pair<std::string, std::function<int32_t()>>> calls{
            {"ResetToIsp", [&] { return client.ResetToIsp(kId, kKey); }},
            {"Download",
             [&] {
                 return client.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image));
             }},
            {"ResetToAp", [&] { return client.ResetToAp(); }},
        };
        std::string failed;
        for (const auto& [name, call] : calls) {
            const uint32_t start = clock.NowMs();
            if (call() == 0) {
                failed = name;
                // Measured in virtual time, so a client that never gave up would show up as a huge
                // difference, not as a hung test.
                EXPECT_LT(clock.NowMs() - start, kGiveUpWithinMs);
                break;
            }
        }
        EXPECT_EQ(failed, c.fails);
        if (failed.empty()) {
            EXPECT_EQ(DataFramePausesIn(module) == 0, c.lineBusy);
            // Waits well past the restart, with room for the slowed answers, before the mode and
            // version are read.
            clock.Sleep(kRestartMs + 1000);
            EXPECT_EQ(module.ModeAt(ports.NowNs()), Mode::Application);
            EXPECT_EQ(module.State().version, "VM430-QA7 V6.00");
        }
    }
}

TEST_F(BootLoaderClientTest, GivesUpOnAModuleThatFallsSilentOrStreams) {
    struct Case {
        const char* rule;
        bool bootLoaderFirst;
        std::function<int32_t(BootLoaderClient&)> call;
    };
    const Bytes image = Image();
    const auto resetToIsp = [](BootLoaderClient& c) { return c.ResetToIsp(kId, kKey); };
    const auto download = [&image](BootLoaderClient& c) {
        return c.Download(image.data(), 0, uint32_t(image.size()), ImageSum(image));
    };
    const auto resetToAp = [](BootLoaderClient& c) { return c.ResetToAp(); };
    const std::vector<Case> cases{
        {"silence", false, resetToIsp},
        {"silence:boot=identify:from=3", false, resetToIsp},
        {"silence:boot=data", true, download},
        {"silence:boot=verify", true, download},
        {"silence:boot=start", true, resetToAp},
        {"stream:boot=identify", false, resetToIsp},
        {"stream:boot=data", true, download},
        {"stream:boot=begin", true, download},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine module;
        ports.Attach(1, module);
        BootLoaderClient client(ports, clock, [] { return 0; });
        // Cases that test Download or ResetToAp first reach the boot loader with no fault in
        // place.
        if (c.bootLoaderFirst) {
            ASSERT_EQ(client.ResetToIsp(kId, kKey), 1);
        }
        // The fault is added only now, so it is met by the call under test and not by the setup.
        module.AddFault(*sim::ParseFaultRule(c.rule));
        const uint32_t start = clock.NowMs();
        EXPECT_EQ(c.call(client), 0);
        // A client that kept reading a stream or waiting on silence would run past this bound in
        // virtual time.
        EXPECT_LT(clock.NowMs() - start, kGiveUpWithinMs);
    }
}

// What a trace file holds, line by line: the writer, port and direction, then what the frame
// is; the time and the bytes are left out, once the bytes are found to be the frame named.
std::vector<std::string> TraceLines(std::FILE* file) {
    // The trace wrote through the same FILE, so its position is at the end until rewound.
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text += static_cast<char>(c);
    }
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', at)) {
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // who is the start of the second space-separated field: the first field and the spaces
        // after it are skipped.
        const size_t who = line.find_first_not_of(' ', line.find(' ', line.find_first_not_of(' ')));
        const size_t arrow =
            line.find(" -> ") != std::string::npos ? line.find(" -> ") : line.find(" <- ");
        // Two spaces separate the hex bytes from the frame's name.
        const size_t what = line.find("  ", who);
        // Lines without an arrow, such as the :: notes, keep everything from who onwards
        // unchanged.
        if (arrow == std::string::npos || what == std::string::npos) {
            lines.push_back(line.substr(who));
            continue;
        }
        Bytes bytes;
        // The hex starts after the four-character arrow and takes three characters per byte: two
        // digits and a space.
        for (size_t hex = arrow + 4; hex < what; hex += 3) {
            bytes.push_back(static_cast<uint8_t>(std::stoi(line.substr(hex, 2), nullptr, 16)));
        }
        // The bytes must decode to the name printed beside them before they are dropped from the
        // line.
        EXPECT_EQ(boot::FrameName(bytes), line.substr(what + 2)) << line;
        lines.push_back(line.substr(who, arrow + 4 - who) + line.substr(what + 2));
    }
    return lines;
}

// One line for each boot frame sent and received, and for what went wrong on the way; nothing
// from a client whose trace is off, even beside one whose trace is on.
TEST(BootLoaderClientTrace, WritesALinePerBootFrame) {
    const Bytes image = Image(2100);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", ImageSum(image));
    // 2100 bytes make blocks of 1024, 1024 and 52, and all three Data frames go out before their
    // Acks come back.
    const std::vector<std::string> download{
        "cli COM1 -> Identify",
        "cli COM1 <- Identity: 0x9506/0x824D",
        "cli COM1 -> Begin: 2100 bytes at 0x0000 in blocks of 1024",
        "cli COM1 <- Ack",
        "cli COM1 -> Data: block 0, 1024 bytes",
        "cli COM1 -> Data: block 1, 1024 bytes",
        "cli COM1 -> Data: block 2, 52 bytes",
        "cli COM1 <- Ack: next block 1",
        "cli COM1 <- Ack: next block 2",
        "cli COM1 <- Ack: next block 3",
        "cli COM1 -> Verify: sum 0x" + std::string(sum),
        "cli COM1 <- Ack",
    };
    struct Case {
        const char* fault;
        std::string note;  // a line of its own, none without a fault
    };
    const std::vector<Case> cases{
        {nullptr, ""},
        {"checksum:boot=begin:times=1", "cli COM1 :: a boot frame with a bad CRC"},
        {"gap:boot=verify:times=1:gap=400",
         "cli COM1 :: answer given up: 300 ms without a byte in the middle"},
        {"trickle:boot=begin:times=1:gap=200",
         "cli COM1 :: answer given up: not whole 1000 ms after its first byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        VirtualClock clock;
        SimulatedPorts ports{clock};
        ModuleEngine traced;
        ModuleEngine untraced;
        for (ModuleEngine* module : {&traced, &untraced}) {
            module->State().mode = Mode::BootLoader;
        }
        if (c.fault != nullptr) {
            traced.AddFault(*sim::ParseFaultRule(c.fault));
        }
        ports.Attach(1, traced);
        ports.Attach(2, untraced);
        // tmpfile's file is removed when it is closed, so TraceLines reads it back before fclose.
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        WireTrace on(file, "cli");
        WireTrace off(nullptr, "cli");
        BootLoaderClient tracedClient(ports, clock, BootLoaderClient::OnlyPort{1}, on);
        BootLoaderClient untracedClient(ports, clock, BootLoaderClient::OnlyPort{2}, off);
        // Both clients download in turn; only tracedClient's lines may appear in the file.
        for (BootLoaderClient* client : {&tracedClient, &untracedClient}) {
            EXPECT_EQ(client->Download(image.data(), 0, uint32_t(image.size()), ImageSum(image)),
                      1);
        }
        const std::vector<std::string> lines = TraceLines(file);
        std::fclose(file);
        if (c.note.empty()) {
            EXPECT_EQ(lines, download);
        } else {
            // With a fault, the note must appear somewhere and the trace must still end with
            // Verify's Ack. The lines between may differ because of the resends.
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.note), lines.end());
            EXPECT_EQ(lines.back(), download.back());
        }
    }
}

// The host's frame finder: whatever comes before or between, every whole frame is found.
TEST(BootFrameParser, FindsEveryWholeFrameInNoise) {
    // The payload is made of the byte the false starts below begin with, so the payload is full of
    // would-be frame starts.
    const auto frame = [](uint8_t seq, size_t size = 2) {
        Bytes bytes;
        boot::AppendFrame(bytes, uint8_t(boot::Answer::Ack), seq, Bytes(size, 0xB5));
        return bytes;
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes bytes;
        for (const Bytes& part : parts) {
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    };
    Bytes bad = frame(1);
    // Flips one bit inside the frame, so that frame fails its CRC check.
    bad[6] ^= 0x10;
    const Bytes whole = frame(2);
    // The first six bytes of a frame, cut off before its end.
    const Bytes torn(whole.begin(), whole.begin() + 6);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<uint8_t> seqs;
        int crcFailures;
    };
    // Each case gives the frames that must be found, by seq, and the CRC failures the noise costs.
    // The torn frame and the false start inside a payload each cost one failure; the false starts
    // with a length that is too large or that ends too far cost none.
    const std::vector<Case> cases{
        {"noise before", join({{0x00, 0x0E, 0xFF, 0x12}, frame(7)}), {7}, 0},
        {"a torn frame", join({torn, frame(3), frame(4)}), {3, 4}, 1},
        {"a wrong CRC", join({bad, frame(5)}), {5}, 1},
        {"a false start with a huge length",
         join({{0xB5, 0x81, 0x01, 0xFF, 0xFF}, frame(6)}),
         {6},
         0},
        {"a false start in a frame's payload",
         join({{0xB5, 0x81, 0x01, 0x03, 0x00}, frame(8, 40)}),
         {8},
         1},
        {"a false start whose frame would end beyond the real one",
         join({{0xB5, 0x81, 0x01, 0x40, 0x00}, frame(9)}),
         {9},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot::FrameParser parser;
        std::vector<uint8_t> seqs;
        for (const uint8_t byte : c.bytes) {
            parser.Feed(byte);
            // Next is drained after every byte, so each frame is taken as soon as it is whole.
            while (std::optional<boot::Frame> found = parser.Next()) {
                seqs.push_back(found->seq);
                // The real payloads here are 2 or 40 bytes, so an odd size would mean a false
                // frame got through.
                EXPECT_EQ(found->payload.size() % 2, 0u);
            }
        }
        EXPECT_EQ(seqs, c.seqs);
        EXPECT_EQ(parser.TakeCrcFailures(), c.crcFailures);
    }
}

}  // namespace
}  // namespace vm430
