// The module session in virtual time against the in-process simulator: each call's values, each
// reason produced by the fault that causes it, the refusal of a second call while one runs, and
// the wire trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "ModuleEngine.h"
#include "ModuleSession.h"
#include "support/CoreFakes.h"
#include "support/SimulatedPorts.h"
#include "support/VirtualClock.h"

namespace vm430 {
namespace {

using sim::Fault;
using sim::FaultRule;

// Port number the simulated module is attached to; the trace test expects it to appear as "COM3".
constexpr int kCom = 3;

// Takes the field's bytes up to its first zero, or all 16 bytes when it has none.
std::string TextOf(const Field16& field) {
    return std::string(reinterpret_cast<const char*>(field.data()),
                       std::find(field.begin(), field.end(), uint8_t{0}) - field.begin());
}

Field16 Field(std::string_view text) {
    return sim::TextField(text);
}

class ModuleSessionTest : public testing::Test {
protected:
    // Attaches the module before any test opens the port, because the session only opens a port
    // that has a device on it.
    ModuleSessionTest() { ports.Attach(kCom, module); }

    // The session on the module's port, with a key agreed when asked.
    void OpenSession(bool agreeKey = false) {
        ASSERT_TRUE(session.Open(kCom));
        if (agreeKey) {
            ASSERT_TRUE(session.AgreeKey());
        }
    }

    // Counts only the log entries for commands the module received, so a refused call that never
    // reaches the wire adds nothing.
    size_t CommandsReceived() const {
        size_t count = 0;
        for (const sim::LogEntry& entry : module.Log()) {
            count += entry.kind == sim::LogEntry::Kind::Command;
        }
        return count;
    }

    VirtualClock clock;
    CountingMessagePump pump;
    ScriptedRandom random;
    SimulatedPorts ports{clock};
    sim::ModuleEngine module;
    // A trace with no file writes nothing, so the session here runs without a trace.
    WireTrace noTrace{nullptr, "test"};
    ModuleSession session{ports, clock, pump, random, noTrace};
};

// What each call gives back, and what the module holds after it.
TEST_F(ModuleSessionTest, EachCallGivesItsValue) {
    // A null holds means the call's result is the only check.
    struct Case {
        const char* name;
        bool keyFirst;
        std::function<std::string(ModuleSession&)> call;
        std::string result;
        std::function<bool(sim::ModuleState&)> holds;
    };
    const auto text = [](auto result) { return result ? TextOf(*result) : "failed"; };
    const auto done = [](Status status) { return std::string(status ? "done" : "failed"); };
    const Case cases[] = {
        {"identify", false,
         [](ModuleSession& s) {
             const auto id = s.Identify();
             return id ? id->serialNumber + " / " + id->version : "failed";
         },
         "QA701F2C / VM430-QA7 V1.00", nullptr},
        {"the exciter read", true,
         [](ModuleSession& s) {
             ExciterReading reading;
             const auto settings = s.ReadExciter(reading) ? reading.Settings() : std::nullopt;
             return settings
                        ? std::to_string(settings->delay) + " " + std::to_string(settings->id) +
                              " " + std::to_string(settings->enabled)
                        : "failed";
         },
         "50 7980 1", nullptr},
        {"the exciter written", false,
         [&](ModuleSession& s) {
             // The id 0xABCD has to be stored split into its bytes, high 0xAB and low 0xCD, which
             // the holds check below confirms.
             return done(s.WriteExciter({42, 0xABCD, false}));
         },
         "done",
         [](sim::ModuleState& m) {
             return m.exciterDelay == 42 && m.exciterIdHigh == 0xAB && m.exciterIdLow == 0xCD &&
                    m.exciterEnabled == 0;
         }},
        {"factory default", false, [&](ModuleSession& s) { return done(s.FactoryDefault()); },
         "done", [](sim::ModuleState& m) { return m.exciterDelay == 30 && m.exciterEnabled == 0; }},
        {"a user bank", true, [&](ModuleSession& s) { return text(s.ReadUserBank(4)); },
         "User bank 5", nullptr},
        {"a Pexora entry", true, [&](ModuleSession& s) { return text(s.ReadPexora(7)); },
         "Pexora entry 8", nullptr},
        {"user data written under the PIN", true,
         [&](ModuleSession& s) {
             return done(s.WriteUserData(Field("3917505826473158"), Field("written")));
         },
         "done", [](sim::ModuleState& m) { return m.userBanks[0] == Field("written"); }},
        {"a new PIN", true, [&](ModuleSession& s) { return done(s.SetUserPin(Field("1234"))); },
         "done", [](sim::ModuleState& m) { return m.userPin == Field("1234"); }},
        {"user data cleared", false, [&](ModuleSession& s) { return done(s.ClearUserData()); },
         "done", [](sim::ModuleState& m) { return m.userBanks[3] == Field16{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default state, so a write in one case cannot change what a
        // later case reads.
        module.State() = sim::ModuleEngine::DefaultState();
        // Cases that read or write user banks or the PIN need the key agreed first; without it the
        // session fails with NoKey, as the failure test shows.
        OpenSession(c.keyFirst);
        EXPECT_EQ(c.call(session), c.result);
        if (c.holds) {
            EXPECT_TRUE(c.holds(module.State()));
        }
        // Closing after each case lets the next case open the port again.
        session.Close();
    }
}

TEST_F(ModuleSessionTest, TheFirmwareUpdateCommandSendsTheModuleToItsBootLoader) {
    OpenSession();
    const uint32_t start = clock.NowMs();
    EXPECT_TRUE(session.EnterFirmwareUpdate());
    // Each of the two commands is preceded by 200 ms, so at least 400 ms must pass on the virtual
    // clock.
    EXPECT_GE(clock.NowMs() - start, 400u) << "200 ms before each of the two commands";
    // Advances virtual time before the mode is checked, so the module is judged after the update
    // command has had time to take effect.
    clock.Sleep(2000);
    EXPECT_EQ(module.ModeAt(ports.NowNs()), sim::Mode::BootLoader);
}

// Each reason comes from the fault that causes it, and only from that.
TEST_F(ModuleSessionTest, EachFailureSaysWhy) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<Status(ModuleSession&)> call;
        Reason reason;
        // Only a refusal carries an answer code; every other case expects 0.
        uint8_t code = 0;
    };
    const auto serialNumber = [](ModuleSession& s) -> Status {
        const auto read = s.ReadSerialNumber(kScanAttempts);
        // Turns the Result into a Status so that all cases can be compared the same way.
        return read ? Status(kDone) : Status(read.failure());
    };
    const auto version = [](ModuleSession& s) -> Status {
        const auto read = s.ReadVersion();
        return read ? Status(kDone) : Status(read.failure());
    };
    const Case cases[] = {
        {"silence",
         [&] {
             // The rule is keyed by command byte; 0x91 is the command the trace test shows as the
             // S/N request.
             module.AddFault(FaultRule{Fault::Silence, 0x91});
         },
         serialNumber, Reason::Silence},
        {"a stray byte before the answer",
         [&] {
             // A stray byte before the answer stops the frame from ever being recognised, so the
             // link waits until it times out and the reason is Silence, not a checksum error.
             module.AddFault(FaultRule{Fault::StrayByte, 0x91});
         },
         serialNumber, Reason::Silence},
        {"a bad checksum",
         [&] {
             module.AddFault(FaultRule{Fault::WrongChecksum, 0x91});
         },
         serialNumber, Reason::BadChecksum},
        {"a short answer",
         [&] {
             module.AddFault(FaultRule{Fault::WrongLength, 0x91});
         },
         serialNumber, Reason::WrongLength},
        {"a refusal",
         [&] {
             module.AddFault(FaultRule{Fault::Refusal, 0x99});
         },
         [](ModuleSession& s) { return s.FactoryDefault(); }, Reason::Refused, answer::kRefusal},
        {"a line that hangs up in the middle",
         [&] {
             module.AddFault(FaultRule{Fault::HangUp, 0x92});
         },
         version, Reason::PortLost},
        {"a port that disappears between commands", [&] { ports.UnplugAfter(kCom, 1); },
         [](ModuleSession& s) {
             (void)s.ReadSerialNumber(1);
             return s.FactoryDefault();
         },
         Reason::PortLost},
        {"a stream past the transaction's bound",
         [&] {
             // An answer that never ends runs into the link's bound and is reported as
             // AnswerTooLong.
             module.AddFault(FaultRule{Fault::Stream, 0x92});
         },
         version, Reason::AnswerTooLong},
        {"a bank before any key", [] {},
         [](ModuleSession& s) {
             const auto read = s.ReadUserBank(0);
             return read ? Status(kDone) : Status(read.failure());
         },
         Reason::NoKey},
        {"no port open", [&] { session.Close(); }, version, Reason::NotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears faults, reconnects the line and attaches the port again, because an earlier case
        // may have hung up the line or unplugged the port.
        module.ClearFaults();
        module.ReconnectLine();
        ports.Attach(kCom, module);
        OpenSession();
        c.arrange();
        const uint32_t start = clock.NowMs();
        const Status status = c.call(session);
        ASSERT_FALSE(status);
        EXPECT_EQ(status.reason(), c.reason) << ReasonName(status.reason());
        EXPECT_EQ(status.failure().code, c.code);
        EXPECT_LE(clock.NowMs() - start, 2 * 7500u) << "within the transactions' bounds";
        session.Close();
    }
}

TEST_F(ModuleSessionTest, APortThatWillNotOpenSaysWhy) {
    // Ports 4 to 6 exist but fail to open, each with its own error; ports 9 and 0 were never set
    // up.
    ports.Refuse(4, OpenError::AccessDenied);
    ports.Refuse(5, OpenError::InUse);
    ports.Refuse(6, OpenError::Other);
    const std::pair<int, Reason> cases[] = {{9, Reason::PortMissing},
                                            {4, Reason::PortDenied},
                                            {5, Reason::PortInUse},
                                            {6, Reason::PortFailed},
                                            {0, Reason::PortMissing}};
    for (const auto& [com, reason] : cases) {
        SCOPED_TRACE(com);
        const Status opened = session.Open(com);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.reason(), reason);
        // A failed open must leave the session closed, or the next case would start with a port
        // already open.
        EXPECT_FALSE(session.IsOpen());
    }
}

// While a call waits for its answer the link serves the window; a second call made from there
// is refused, and the first goes on undisturbed.
TEST_F(ModuleSessionTest, ASecondCallWhileOneRunsIsRefused) {
    OpenSession();
    std::vector<Reason> refusals;
    size_t commandsDuringTheCall = 0;
    bool nested = false;
    // The pump runs while a call waits for its answer; the second call is made from here, just as
    // it would be from the window.
    pump.OnCall = [&] {
        // The guard stops the inner call from starting yet another nested call if it serves the
        // pump itself.
        if (nested) {
            return;
        }
        nested = true;
        const size_t before = CommandsReceived();
        const Status second = session.FactoryDefault();
        // A second call that succeeds is recorded as NotOpen only as a marker, so the Busy check
        // below fails.
        refusals.push_back(second ? Reason::NotOpen : second.reason());
        commandsDuringTheCall += CommandsReceived() - before;
        nested = false;
    };
    const Result<ModuleSession::Identity> identity = session.Identify();
    // Cleared before the final call so that the check for the free session is not nested again.
    pump.OnCall = nullptr;

    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->serialNumber, "QA701F2C");
    ASSERT_FALSE(refusals.empty());
    EXPECT_EQ(refusals, std::vector<Reason>(refusals.size(), Reason::Busy));
    EXPECT_EQ(commandsDuringTheCall, 0u) << "nothing interleaved";
    EXPECT_TRUE(session.FactoryDefault()) << "free again once the call has ended";
}

// A transaction writes its two lines; the key halves never appear, the cipher bytes do.
TEST_F(ModuleSessionTest, TheTraceShowsEveryFrameButNoKey) {
    // A temporary file holds the trace so its text can be read back.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        WireTrace trace(file, "tool");
        ModuleSession traced(ports, clock, pump, random, trace);
        ASSERT_TRUE(traced.Open(kCom));
        ASSERT_TRUE(traced.ReadSerialNumber(1));
        ASSERT_TRUE(traced.AgreeKey());
        ASSERT_TRUE(traced.ReadUserBank(0));
        std::rewind(file);
        std::string text(8192, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), file));

        EXPECT_NE(text.find("tool COM3 -> 0E 00 91 00 9F 0D  S/N request\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("tool COM3 <- 0E 08 91 00 51 41 37 30 31 46 32 43 "), std::string::npos)
            << text;
        EXPECT_NE(text.find("S/N QA701F2C\n"), std::string::npos);
        // The count byte 08 means 8 data bytes; all of them and the checksum are masked as "**",
        // and only the frame bytes around them are shown.
        EXPECT_NE(text.find("-> 0E 08 11 00 ** ** ** ** ** ** ** ** ** 0D  host key half"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("<- 0E 08 10 00 ** ** ** ** ** ** ** ** ** 0D  module key half"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("user bank 1 request"), std::string::npos);
        EXPECT_NE(text.find("enciphered entry, 16 bytes"), std::string::npos);
        // Four transactions (S/N, the two key halves, the user bank), each written as a command
        // line and an answer line, make 8 lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8) << text;
        // Each 8-byte half of the session key is formatted as the trace formats bytes, " %02X", so
        // finding neither string shows that no key half was written.
        for (const size_t half : {0u, 8u}) {
            std::string hex;
            for (size_t i = half; i < half + kKeyHalfSize; ++i) {
                char byte[4];
                std::snprintf(byte, sizeof byte, " %02X", traced.Cipher().SessionKey[i]);
                hex += byte;
            }
            EXPECT_EQ(text.find(hex), std::string::npos) << "key half at " << half << ":" << hex;
        }
    }
    std::fclose(file);
}

}  // namespace
}  // namespace vm430
