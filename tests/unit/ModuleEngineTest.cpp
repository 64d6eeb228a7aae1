/*
 * Exercises the simulated module two ways. The SimulatedModule fixture sends commands through the
 * tool's own SerialLink over simulated ports in virtual time and checks answers, stored state,
 * encryption under an agreed key, the PIN and code checks and the restart into the boot loader.
 * The ModuleEngineLine tests skip the link and call HostWrote, PeekByte and PopByte directly, to
 * see when each answer byte is due and how each fault rule shapes the answer. Any command that
 * needs encryption must follow AgreeKey, so host and module share one key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ModuleEngine.h"
#include "ModuleProtocol.h"
#include "SerialLink.h"
#include "support/CoreFakes.h"
#include "support/SimulatedPorts.h"
#include "support/VirtualClock.h"

namespace vm430 {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::Fault;
using sim::FaultRule;
using sim::Mode;
using sim::ModuleEngine;

// Appends a four-byte code after the command and sub-command bytes.
Bytes WithCode(Bytes command, const std::array<uint8_t, 4>& code) {
    command.insert(command.end(), code.begin(), code.end());
    return command;
}

// Reads size bytes as text up to the first NUL; with none, all of them.
std::string Text(const uint8_t* bytes, size_t size) {
    std::string text(reinterpret_cast<const char*>(bytes), size);
    return text.substr(0, text.find('\0'));
}

// The tool's own link talking to a simulated module on COM1, in virtual time.
class SimulatedModule : public testing::Test {
protected:
    // The module is attached before the port is opened, so the link finds it there; each test gets
    // a fresh fixture, so a fresh module, clock and link.
    SimulatedModule() {
        ports.Attach(1, module);
        EXPECT_TRUE(link.OpenComm(1, "115200,n,8,1"));
    }

    bool Send(const Bytes& command) {
        std::copy(command.begin(), command.end(), link.TxBuf.begin());
        return bool(link.SendCommand(link.TxBuf.data(), static_cast<int32_t>(command.size())));
    }
    Bytes Data() const {
        // The answer's data: the bytes between the four-byte header and the last two; for the
        // 14-byte serial-number answer that is bytes 4 to 11, its eight characters.
        return Bytes(link.RxBuf.begin() + 4, link.RxBuf.begin() + link.RxCount - 2);
    }
    // Runs the key agreement as the tool does and gives the host the same key.
    void AgreeKey() {
        ASSERT_TRUE(Send({0x10, 0x00}));
        // The first eight data bytes of the module's answer to 0x10 become key bytes 0 to 7; the
        // host's fixed half fills bytes 8 to 15 and is sent with 0x11.
        std::copy_n(link.RxBuf.begin() + 4, 8, host.SessionKey.begin());
        const Bytes hostHalf{1, 2, 3, 4, 5, 6, 7, 8};
        std::copy(hostHalf.begin(), hostHalf.end(), host.SessionKey.begin() + 8);
        Bytes command{0x11, 0x00};
        command.insert(command.end(), hostHalf.begin(), hostHalf.end());
        ASSERT_TRUE(Send(command));
        ASSERT_EQ(link.RxCount, 6);
        host.AesSetKey(host.SessionKey.data());
    }
    Bytes Encrypted(Bytes command, std::string_view first, std::string_view second = {}) {
        const sim::Field16 a = sim::TextField(first);
        command.insert(command.end(), a.begin(), a.end());
        if (!second.empty()) {
            const sim::Field16 b = sim::TextField(second);
            command.insert(command.end(), b.begin(), b.end());
        }
        // Only the bytes after command and sub-command are encrypted, in place; those first two
        // bytes stay in clear.
        host.AesEncrypt(std::span(command).subspan(2), static_cast<int32_t>(command.size() - 2));
        return command;
    }
    std::string DecryptedAnswer() {
        host.AesDecrypt(std::span(link.RxBuf).subspan(4, 16), 16);
        return Text(link.RxBuf.data() + 4, 16);
    }

    // Members are built in this order, so the clock exists before the ports that take it and the
    // ports before the link.
    VirtualClock clock;
    CountingMessagePump pump;
    SimulatedPorts ports{clock};
    SerialLink link{ports, clock, pump};
    ModuleEngine module;
    SessionCipher host;
};

TEST_F(SimulatedModule, AnswersEveryApplicationCommand) {
    struct Case {
        const char* name;
        Bytes command;
        int32_t rxCount;
        Bytes data;
    };
    const Bytes sn{'Q', 'A', '7', '0', '1', 'F', '2', 'C'};
    Bytes version{'V', 'M', '4', '3', '0', '-', 'Q', 'A', '7', ' ', 'V', '1', '.', '0', '0'};
    // The terminating NUL makes the expected data the whole 16-byte field, so its answer is 4 + 16
    // + 2 = 22 bytes, as the serial number's is 4 + 8 + 2 = 14.
    version.push_back(0);
    // A one-byte answer is 7 bytes, and a refusal answers with the one byte kRefusal; the key-half
    // case leaves data empty, so its data is not compared.
    const std::vector<Case> cases{
        {"S/N", {0x91, 0x00}, 14, sn},
        {"version, a 16-byte field", {0x92, 0x00}, 22, version},
        {"exciter delay", {0x95, 0x06}, 7, {50}},
        {"exciter ID high", {0x95, 0x07}, 7, {0x1F}},
        {"exciter ID low", {0x95, 0x08}, 7, {0x2C}},
        {"exciter enabled", {0x95, 0x09}, 7, {1}},
        {"an exciter parameter that does not exist", {0x95, 0x0A}, 7, {answer::kRefusal}},
        {"key half", {0x10, 0x00}, 14, {}},
        {"a bank before any key", {0x12, 0x00}, 7, {answer::kRefusal}},
        {"write user data before any key", {0x13, 0x00}, 7, {answer::kRefusal}},
        {"an unknown command", {0x42, 0x00}, 7, {answer::kRefusal}},
        {"factory default with the clear code",
         WithCode({0x99, 0x01}, kClearCode),
         7,
         {answer::kRefusal}},
        {"clear with the factory code",
         WithCode({0x15, 0x00}, kFactoryCode),
         7,
         {answer::kRefusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Send(c.command));
        EXPECT_EQ(link.RxCount, c.rxCount);
        EXPECT_EQ(link.RxBuf[2], c.command[0]) << "the answer's header echoes the command";
        if (!c.data.empty()) {
            EXPECT_EQ(Data(), c.data);
        }
    }
    // Factory default would have set the delay to 30 and clear would have emptied bank 1, so both
    // holding their starting values shows the wrong codes were refused.
    EXPECT_EQ(module.State().exciterDelay, 50) << "refused commands change nothing";
    EXPECT_EQ(Text(module.State().userBanks[0].data(), 16), "User bank 1");
}

TEST_F(SimulatedModule, StoresExciterParametersAndRestoresFactoryValues) {
    for (const Bytes& write : {Bytes{0x95, 0x06, 200}, Bytes{0x95, 0x07, 0xAB},
                               Bytes{0x95, 0x08, 0xCD}, Bytes{0x95, 0x09, 0}}) {
        ASSERT_TRUE(Send(write));
        EXPECT_EQ(link.RxCount, 7);
        EXPECT_EQ(Data(), Bytes{write[2]});
    }
    ASSERT_TRUE(Send({0x95, 0x06}));
    EXPECT_EQ(Data(), Bytes{200});
    const sim::ModuleState& state = module.State();
    EXPECT_EQ(Bytes({state.exciterIdHigh, state.exciterIdLow, state.exciterEnabled}),
              Bytes({0xAB, 0xCD, 0}));

    // state is a reference into the module, so after factory default it shows the restored values,
    // including a delay of 30 where a fresh module reports 50.
    ASSERT_TRUE(Send(WithCode({0x99, 0x01}, kFactoryCode)));
    EXPECT_EQ(link.RxCount, 6);
    EXPECT_EQ(
        Bytes({state.exciterDelay, state.exciterIdHigh, state.exciterIdLow, state.exciterEnabled}),
        Bytes({30, 0x1F, 0x2C, 0}))
        << "factory ID is the S/N's characters 5 to 8";
}

// What the host reads back is what the module holds, so a read-back sees the wrong value.
TEST_F(SimulatedModule, MisstoreFaultKeepsTheWrittenValuePlusOne) {
    // The rule names command 0x95 and sub-command 0x06, so only exciter-delay writes are changed:
    // 40 is stored and echoed as 41.
    module.AddFault(FaultRule(Fault::Misstore, 0x95, 0x06));
    ASSERT_TRUE(Send({0x95, 0x06, 40}));
    EXPECT_EQ(Data(), Bytes{41});
    ASSERT_TRUE(Send({0x95, 0x06}));
    EXPECT_EQ(Data(), Bytes{41}) << "a read carries no value to change";
    ASSERT_TRUE(Send({0x95, 0x07, 0x12}));
    EXPECT_EQ(Data(), Bytes{0x12}) << "other sub-commands are stored as written";
    EXPECT_EQ(module.State().exciterDelay, 41);
}

TEST_F(SimulatedModule, SendsBanksAndEntriesUnderTheAgreedKey) {
    AgreeKey();
    // The sub-command picks the bank counting from 0, so 0x0F is the sixteenth; 0xF8 with
    // sub-command 7 gives entry 8 the same way.
    ASSERT_TRUE(Send({0x12, 0x00}));
    EXPECT_EQ(link.RxCount, 22);
    EXPECT_NE(Text(link.RxBuf.data() + 4, 16), "User bank 1") << "never in clear";
    EXPECT_EQ(DecryptedAnswer(), "User bank 1");
    ASSERT_TRUE(Send({0x12, 0x0F}));
    EXPECT_EQ(DecryptedAnswer(), "User bank 16");
    ASSERT_TRUE(Send({0xF8, 0x07}));
    EXPECT_EQ(DecryptedAnswer(), "Pexora entry 8");
    ASSERT_TRUE(Send({0x12, 0x10}));
    EXPECT_EQ(Data(), Bytes{answer::kRefusal}) << "there are sixteen banks";
}

TEST_F(SimulatedModule, ChecksThePinAndTheClearCode) {
    AgreeKey();
    // Each write's first field is checked as the PIN and the second is the data to store, both
    // encrypted under the agreed key.
    ASSERT_TRUE(Send(Encrypted({0x13, 0x00}, "0000", "rejected")));
    EXPECT_EQ(link.RxCount, 7) << "wrong PIN refused";
    ASSERT_TRUE(Send(Encrypted({0x13, 0x00}, "3917505826473158", "2744181061244096")));
    EXPECT_EQ(link.RxCount, 6);
    EXPECT_EQ(module.State().userBanks[0], sim::TextField("2744181061244096"));

    ASSERT_TRUE(Send(Encrypted({0x14, 0x00}, "1234")));
    EXPECT_EQ(link.RxCount, 6);
    EXPECT_EQ(module.State().userPin, sim::TextField("1234"));
    ASSERT_TRUE(Send(Encrypted({0x13, 0x00}, "3917505826473158", "old pin")));
    EXPECT_EQ(link.RxCount, 7) << "the old PIN no longer opens the banks";
    ASSERT_TRUE(Send(Encrypted({0x13, 0x00}, "1234", "new pin")));
    EXPECT_EQ(module.State().userBanks[1], sim::TextField("new pin"));

    // The clear command goes unencrypted, carrying only kClearCode, and leaves bank 2 holding an
    // empty field.
    ASSERT_TRUE(Send(WithCode({0x15, 0x00}, kClearCode)));
    EXPECT_EQ(link.RxCount, 6);
    EXPECT_EQ(module.State().userBanks[1], sim::Field16{});
}

TEST_F(SimulatedModule, FirmwareUpdateCommandRestartsTowardsTheBootLoader) {
    ASSERT_TRUE(Send(WithCode({0x99, 0x02}, kFactoryCode)));
    EXPECT_EQ(link.RxCount, 6);
    EXPECT_EQ(module.ModeAt(ports.NowNs()), Mode::Restarting);
    EXPECT_FALSE(Send({0x91, 0x00})) << "a restarting module says nothing";
    clock.Sleep(1500);
    EXPECT_EQ(module.ModeAt(ports.NowNs()), Mode::BootLoader);
    EXPECT_FALSE(Send({0x91, 0x00})) << "its boot loader ignores application frames";
}

TEST_F(SimulatedModule, TheRestOfALateAnswerIsPurgedBeforeTheNextCommand) {
    // A one-time gap rule on 0x91; sleeping 200 on the virtual clock lets the rest of that answer
    // arrive before the next Send, which must discard it.
    module.AddFault(*sim::ParseFaultRule("gap:cmd=0x91:times=1:gap=400"));
    EXPECT_FALSE(Send({0x91, 0x00})) << "the answer stops for longer than the silence time-out";
    clock.Sleep(200);
    ASSERT_TRUE(Send({0x91, 0x00})) << "its second half, arrived meanwhile, is not taken";
    EXPECT_EQ(link.RxCount, 14);
    EXPECT_EQ(Data(), Bytes({'Q', 'A', '7', '0', '1', 'F', '2', 'C'}));
}

TEST_F(SimulatedModule, IgnoresFramesWithAWrongChecksum) {
    const Bytes broken{0x0E, 0x00, 0x91, 0x00, 0x00, 0x0D};
    // Written raw, bypassing SendCommand's framing, so the module sees a frame whose checksum byte
    // is zero.
    link.PutCommBlock(broken.data(), 6);
    ASSERT_TRUE(Send({0x91, 0x00}));
    ASSERT_EQ(module.Log().size(), 3u);
    EXPECT_EQ(module.Log()[0].kind, sim::LogEntry::Kind::Garbage);
    EXPECT_EQ(module.Log()[1].bytes, Bytes({0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D}));
    EXPECT_EQ(module.Log()[2].kind, sim::LogEntry::Kind::Answer);
}

// The answer to one command straight from the engine, with the times its bytes arrive.
struct Timed {
    Bytes bytes;
    std::vector<uint64_t> dueNs;
};

// Writes frame at nowNs, then takes answer bytes while PeekByte has one, stopping at 40 so an
// endless stream ends, or at the first byte due after the hang-up time, which is left unpopped;
// nowNs moves to the last byte's due time so the next exchange starts after this answer.
Timed Exchange(ModuleEngine& module, const Bytes& frame, uint64_t& nowNs) {
    module.HostWrote(frame.data(), frame.size(), nowNs);
    Timed answer;
    uint64_t due = 0;
    uint8_t byte = 0;
    while (answer.bytes.size() < 40 && module.PeekByte(due, byte)) {
        if (module.HangUpAtNs() && due > *module.HangUpAtNs()) {
            break;
        }
        answer.bytes.push_back(byte);
        answer.dueNs.push_back(due);
        module.PopByte();
    }
    if (!answer.dueNs.empty()) {
        nowNs = answer.dueNs.back();
    }
    return answer;
}

const Bytes kSerialFrame{0x0E, 0x00, 0x91, 0x00, 0x9F, 0x0D};
const Bytes kSerialAnswer{0x0E, 0x08, 0x91, 0x00, 'Q', 'A',  '7',
                          '0',  '1',  'F',  '2',  'C', 0x86, 0x0D};

TEST(ModuleEngineLine, PacesItsAnswerAsA115200BaudLine) {
    ModuleEngine module;
    uint64_t now = 0;
    const Timed answer = Exchange(module, kSerialFrame, now);
    EXPECT_EQ(answer.bytes, kSerialAnswer);
    // The command's six bytes end 6 byte times after 0; the first answer byte is due 500,000 ns
    // after that plus its own byte time, and the other 13 follow one byte time apart.
    const uint64_t commandEnd = 6 * ModuleEngine::kByteNs;
    EXPECT_EQ(answer.dueNs.front(), commandEnd + 500'000 + ModuleEngine::kByteNs);
    EXPECT_EQ(answer.dueNs.back() - answer.dueNs.front(), 13 * ModuleEngine::kByteNs);
}

TEST(ModuleEngineLine, ShapesItsAnswerByTheFaultAsked) {
    struct Case {
        Fault fault;
        uint32_t gapMs;
        std::function<void(const Timed&)> check;
    };
    const uint64_t byteNs = ModuleEngine::kByteNs;
    // What each fault does to the 14-byte serial-number answer: checksum byte 12 inverted, one
    // byte fewer with the length field down to 7, a 0x00 before the frame, a gap after the first
    // byte, one gap between bytes 6 and 7 only, bytes without end and no 0x0E among them, a
    // refusal, or seven bytes taken.
    const std::vector<Case> cases{
        {Fault::Silence, 0, [](const Timed& a) { EXPECT_TRUE(a.bytes.empty()); }},
        {Fault::WrongChecksum, 0,
         [](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 14u);
             EXPECT_EQ(a.bytes[12], 0x86 ^ 0xFF);
         }},
        {Fault::WrongLength, 0,
         [](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 13u);
             EXPECT_EQ(a.bytes[1], 7);
         }},
        {Fault::StrayByte, 0,
         [](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 15u);
             EXPECT_EQ(a.bytes[0], 0x00);
             EXPECT_EQ(a.bytes[1], 0x0E);
         }},
        {Fault::Trickle, 250,
         [byteNs](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 14u);
             EXPECT_EQ(a.dueNs[1] - a.dueNs[0], 250'000'000 + byteNs);
         }},
        {Fault::MidFrameGap, 350,
         [byteNs](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 14u);
             EXPECT_EQ(a.dueNs[7] - a.dueNs[6], 350'000'000 + byteNs);
             EXPECT_EQ(a.dueNs[6] - a.dueNs[5], byteNs);
         }},
        {Fault::Stream, 0,
         [](const Timed& a) {
             EXPECT_EQ(a.bytes.size(), 40u) << "it does not stop";
             EXPECT_EQ(std::count(a.bytes.begin(), a.bytes.end(), 0x0E), 0);
         }},
        {Fault::Refusal, 0,
         [](const Timed& a) {
             ASSERT_EQ(a.bytes.size(), 7u);
             EXPECT_EQ(a.bytes[4], answer::kRefusal);
         }},
        {Fault::HangUp, 0, [](const Timed& a) { EXPECT_EQ(a.bytes.size(), 7u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::FaultName(c.fault));
        ModuleEngine module;
        // Only the fault and its gap are set; every other field stays at the rule's defaults,
        // under which each fault hits this one frame.
        FaultRule rule;
        rule.fault = c.fault;
        rule.gapMs = c.gapMs;
        module.AddFault(rule);
        uint64_t now = 0;
        c.check(Exchange(module, kSerialFrame, now));
    }
}

TEST(ModuleEngineLine, AppliesAFaultOnlyWhereItsRuleSays) {
    ModuleEngine module;
    // The silence is limited to command 0x95, sub-command 9 and one use; the refusal starts at
    // frame 5, frames being counted from 1 over every frame the engine gets.
    module.AddFault(*sim::ParseFaultRule("silence:cmd=0x95:sub=9:times=1"));
    module.AddFault(*sim::ParseFaultRule("refuse:from=5"));
    uint64_t now = 0;
    const auto answerSize = [&](const Bytes& frame) {
        return Exchange(module, frame, now).bytes.size();
    };
    const Bytes read09{0x0E, 0x00, 0x95, 0x09, 0x92, 0x0D};
    const Bytes read06{0x0E, 0x00, 0x95, 0x06, 0x9D, 0x0D};
    EXPECT_EQ(answerSize(read06), 7u) << "frame 1: other sub-command";
    EXPECT_EQ(answerSize(read09), 0u) << "frame 2: the silence, once";
    EXPECT_EQ(answerSize(read09), 7u) << "frame 3: used up";
    EXPECT_EQ(answerSize(kSerialFrame), 14u) << "frame 4: before the refusals start";
    EXPECT_EQ(answerSize(kSerialFrame), 7u) << "frame 5 on: refused";
    EXPECT_EQ(answerSize(kSerialFrame), 7u);
}

TEST(FaultRuleText, ParsesKindAndOptions) {
    const std::optional<FaultRule> rule =
        sim::ParseFaultRule("trickle:cmd=0x95:sub=9:from=3:times=2:gap=250");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->fault, Fault::Trickle);
    EXPECT_EQ(rule->command, 0x95);
    EXPECT_EQ(rule->sub, 9);
    EXPECT_EQ(rule->fromFrame, 3);
    EXPECT_EQ(rule->times, 2);
    EXPECT_EQ(rule->gapMs, 250u);
    // Rejected in turn: nothing, a kind with an empty option, an unknown kind, a command past one
    // byte, an option with no value, frame 0, a negative gap, an unknown option and an empty
    // option.
    for (const char* bad :
         {"", "trickle:", "loud", "silence:cmd=0x100", "silence:cmd", "silence:from=0",
          "silence:gap=-1", "silence:colour=3", "silence::cmd=1"}) {
        EXPECT_FALSE(sim::ParseFaultRule(bad)) << bad;
    }
    for (const char* name : {"silence", "checksum", "length", "stray", "trickle", "gap", "stream",
                             "refuse", "hangup", "damage", "restart", "misstore"}) {
        const std::optional<FaultRule> parsed = sim::ParseFaultRule(name);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(sim::FaultName(parsed->fault), name);
    }
}

}  // namespace
}  // namespace vm430
