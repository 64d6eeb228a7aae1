// Scan Module in virtual time against simulated modules: which ports are asked, in what order,
// with what pauses, what is stored, and the three outcomes.
#include <QApplication>
#include <algorithm>
#include <functional>

#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

class DiscoveryTest : public ModuleFixture {};

using Bytes = std::vector<uint8_t>;

// Collects the port of every 0x91 command in send order, repeats included. A list such as {9, 9,
// 9, 1, 1} therefore shows both the order of the ports and the number of attempts on each.
std::vector<int> SerialNumberPorts(const std::vector<Received>& commands) {
    std::vector<int> ports;
    for (const Received& c : commands) {
        if (c.command == 0x91) {
            ports.push_back(c.port);
        }
    }
    return ports;
}

TEST_F(DiscoveryTest, FindsTheModuleAndShowsTheOutcome) {
    const sim::FaultRule silentAfterSerialNumber{sim::Fault::Silence, {}, {}, 2, -1, 0};
    const sim::FaultRule shortVersion{sim::Fault::WrongLength, 0x92, {}, 1, -1, 0};
    struct Case {
        const char* name;
        int storedPort;
        std::function<void()> plug;
        std::vector<int> serialNumberPorts;
        const char* message;
        const char* serial;
        const char* version;
        int savedPort;  // 0: the stored port is not written again
    };
    // In the first case, silent COM1 takes two attempts and COM2 answers at once, giving {1, 1,
    // 2}. In the third, stored COM9 takes three attempts, COM1 to COM4 two each, and COM5 answers
    // on its first, giving twelve entries.
    const Case cases[] = {
        {"no port known: the first that answers is stored",
         0,
         [&] {
             PlugSilent(1);
             Plug(2);
         },
         {1, 1, 2},
         "Get Module Info Ok. (COM : #2)",
         "S/N : QA701F2C",
         "VER : VM430-QA7 V1.00",
         2},
        {"module on the stored port: no other port is tried",
         3,
         [&] {
             PlugSilent(1);
             Plug(3);
         },
         {3},
         "Get Module Info Ok. (COM : #3)",
         "S/N : QA701F2C",
         "VER : VM430-QA7 V1.00",
         0},
        {"stored port silent: 3 attempts there, then 2 on each port from COM1",
         9,
         [&] {
             for (int com : {9, 1, 2, 3, 4}) {
                 PlugSilent(com);
             }
             Plug(5);
         },
         {9, 9, 9, 1, 1, 2, 2, 3, 3, 4, 4, 5},
         "Get Module Info Ok. (COM : #5)",
         "S/N : QA701F2C",
         "VER : VM430-QA7 V1.00",
         5},
        {"an S/N with a zero byte shows what comes before it",
         3,
         [&] {
             // The string is built with an explicit length of 8 so that the zero byte and the
             // digits after it reach the module; only the text before the zero is expected on
             // screen.
             Plug(3, WithSerialNumber(std::string("QA7\0"
                                                  "5678",
                                                  8)));
         },
         {3},
         "Get Module Info Ok. (COM : #3)",
         "S/N : QA7",
         "VER : VM430-QA7 V1.00",
         0},
        {"a short version answer shows only its own data bytes",
         3,
         [&] {
             sim::ModuleState state = sim::ModuleEngine::DefaultState();
             // The stored version ends in an extra X, while the WrongLength fault on 0x92 shortens
             // the answer. The expected text lacks the X, so what is shown is bounded by the
             // answer and not by the module's stored version.
             state.version = "VM430-QA7 V1.00X";
             Plug(3, state).AddFault(shortVersion);
         },
         {3},
         "Get Module Info Ok. (COM : #3)",
         "S/N : QA701F2C",
         "VER : VM430-QA7 V1.00",
         0},
        {"a module that answers the S/N and then falls silent",
         3,
         [&] { Plug(3).AddFault(silentAfterSerialNumber); },
         {3},
         "Get Module Info Error. (COM : #3)",
         "S/N : QA701F2C",
         "VER : ________________",
         0},
        {"no module anywhere",
         0,
         [] {},
         {},
         "Module Not Find",
         "S/N : ________",
         "VER : ________________",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = StartWithPort(c.storedPort);
        c.plug();
        // Captured after plugging and before the scan, so that a case with savedPort 0 can require
        // the settings file to be byte for byte unchanged.
        const QByteArray settingsBefore = ReadSettings();
        w.btnScan->click();

        EXPECT_EQ(SerialNumberPorts(Commands()), c.serialNumberPorts);
        // Success is read from the message prefix, and it chooses the lamp colour, the other
        // ExpectOutcome argument and whether a session is expected.
        const bool success = QString::fromUtf8(c.message).startsWith("Get Module Info Ok");
        ExpectOutcome(w, c.message, success ? kLampYellow : kLampRed, success ? 1000 : 300);
        // Exactly one tone sounds per scan, whatever the outcome.
        EXPECT_EQ(Platform().sound.Tones.size(), 1u);
        EXPECT_EQ(w.pnSerial->text(), QString::fromUtf8(c.serial));
        EXPECT_EQ(w.pnVersion->text(), QString::fromUtf8(c.version));
        EXPECT_EQ(State().SessionReady, success);
        if (c.savedPort != 0) {
            EXPECT_EQ(State().CommNo, c.savedPort);
            // The expected dword is seven zeros plus one digit, so this matches only single-digit
            // ports, as 2 and 5 are here. Port 5 gives dword:00000005.
            EXPECT_TRUE(ReadSettings().contains("\"ScanCommNo\"=dword:0000000" +
                                                QByteArray::number(c.savedPort)));
        } else {
            EXPECT_EQ(ReadSettings(), settingsBefore);
        }
    }
}

TEST_F(DiscoveryTest, StoredPortIsOpenedOnlyForItsAttemptsAndTheReadBack) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    PlugSilent(1);
    w.btnScan->click();
    // The answering attempt and the read-back each open COM3, and silent COM1 is never opened.
    EXPECT_EQ(Platform().ports.OpenRequests, (std::vector<int>{3, 3}));
}

// 50 ms before every command, 10 ms more after the version; the host's key half is what the
// secure generator gave.
TEST_F(DiscoveryTest, CommandsAndPausesOfAScan) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    w.btnScan->click();
    const std::vector<Received> sent = Commands();
    struct Expected {
        uint8_t command, sub;
        double pauseMs;
    };
    // The 0x10 command follows the version request, so its pause is 50 + 10 ms. Each pause must
    // fall in [expected, expected + 2).
    const Expected expected[] = {{0x91, 0, 50}, {0x92, 0, 50}, {0x10, 0, 60}, {0x11, 0, 50},
                                 {0x95, 6, 50}, {0x95, 7, 50}, {0x95, 8, 50}, {0x95, 9, 50}};
    ASSERT_EQ(sent.size(), std::size(expected));
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].command, expected[i].command);
        EXPECT_EQ(sent[i].sub, expected[i].sub);
        EXPECT_GE(sent[i].pauseMs, expected[i].pauseMs);
        EXPECT_LT(sent[i].pauseMs, expected[i].pauseMs + 2);
    }
    ASSERT_EQ(Platform().random.Draws.size(), 1u);
    // The 0x11 payload is the single random draw, and it fills the session key from byte 8 onward.
    EXPECT_EQ(sent[3].payload, Platform().random.Draws[0]);
    EXPECT_TRUE(std::equal(sent[3].payload.begin(), sent[3].payload.end(),
                           w.session.Cipher().SessionKey.begin() + 8));
}

TEST_F(DiscoveryTest, EachScanDrawsAFreshHostHalfAndNoHalfMeansNoSession) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    w.btnScan->click();
    w.btnScan->click();
    ASSERT_EQ(Platform().random.Draws.size(), 2u);
    EXPECT_NE(Platform().random.Draws[0], Platform().random.Draws[1]);

    // With the generator failing, the third scan stops after 0x10, so the sequence checked below,
    // taken after MarkLines, holds only that scan's three commands.
    Platform().random.Fails = true;
    MarkLines();
    w.btnScan->click();
    std::vector<uint8_t> sentCommands;
    for (const Received& c : Commands()) {
        sentCommands.push_back(c.command);
    }
    EXPECT_EQ(sentCommands, (Bytes{0x91, 0x92, 0x10})) << "no key half goes out";
    ExpectOutcome(w, "Get Module Info Error. (COM : #3)", kLampRed, 300);
    EXPECT_FALSE(State().SessionReady);
}

TEST_F(DiscoveryTest, AScanClearsWhatTheWindowShowedButModuleSnOutlivesAFailedOne) {
    TfrmModule& w = StartWithPort(3);
    Plug(3).AddFault({sim::Fault::Silence, {}, {}, 9, -1, 0});  // silent after the first scan
    w.btnScan->click();
    ASSERT_EQ(w.ModuleSN, QStringLiteral("QA701F2C"));
    w.lstUserData->addItem(QStringLiteral("old"));
    w.lstPexoraData->addItem(QStringLiteral("old"));
    w.pbFirmware->setValue(40);

    MarkLines();
    w.btnScan->click();
    // COM3 gets three attempts as the stored port, then two more when the sweep from COM1 reaches
    // it: five in all.
    EXPECT_EQ(SerialNumberPorts(Commands()), (std::vector<int>{3, 3, 3, 3, 3}))
        << "the stored port in its own turn again";
    ExpectOutcome(w, "Module Not Find", kLampRed, 300);
    EXPECT_EQ(w.lstUserData->count() + w.lstPexoraData->count(), 0);
    EXPECT_EQ(w.pbFirmware->value(), 0);
    EXPECT_EQ(w.pnSerial->text(), QStringLiteral("S/N : ________"));
    // The panel is cleared, yet ModuleSN keeps the number from the earlier successful scan.
    EXPECT_EQ(w.ModuleSN, QStringLiteral("QA701F2C"));
    EXPECT_FALSE(State().SessionReady);
}

TEST_F(DiscoveryTest, TooltipNamesTheDeviceAndAfterAFailedScanTheRefusingPorts) {
    TfrmModule& w = StartWithPort(0);
    Platform().ports.Refuse(2, OpenError::AccessDenied);
    Platform().ports.Refuse(4, OpenError::InUse);
    w.btnScan->click();
    ExpectOutcome(w, "Module Not Find", kLampRed, 300);
    const QStringList lines = w.pnMsg->toolTip().split(u'\n');
    ASSERT_EQ(lines.size(), 3) << w.pnMsg->toolTip().toStdString();
    // Each refusing port gets a line with its device and reason, followed by one line about the
    // dialout group.
    EXPECT_EQ(lines[0], QStringLiteral("COM2 = /dev/simulated2: access denied"));
    EXPECT_EQ(lines[1], QStringLiteral("COM4 = /dev/simulated4: in use by another program"));
    EXPECT_TRUE(lines[2].contains(QStringLiteral("dialout")));

    Plug(6);
    w.btnScan->click();
    // After a successful scan the tooltip holds only the found port's device line.
    EXPECT_EQ(w.pnMsg->toolTip(), QStringLiteral("COM6 = /dev/simulated6"));
}

// Every word of the tooltip follows the window's language: after the scan, after a switch, and
// in a scan made in that language.
TEST_F(DiscoveryTest, TooltipSpeaksTheWindowsLanguage) {
    // The stored COM5 has no device, so its line comes first, ahead of the refusing ports found in
    // the sweep.
    TfrmModule& w = StartWithPort(5);  // stored, but no device behind it
    Platform().ports.Refuse(2, OpenError::AccessDenied);
    Platform().ports.Refuse(4, OpenError::InUse);
    const QStringList english{
        "COM5: no such device",
        "COM2 = /dev/simulated2: access denied",
        "COM4 = /dev/simulated4: in use by another program",
        "Serial ports open for members of the dialout group: sudo usermod -aG dialout $USER, then "
        "log in again.",
    };
    const QStringList simplified{
        "COM5：没有这个设备",
        "COM2 = /dev/simulated2：拒绝访问",
        "COM4 = /dev/simulated4：正被其他程序占用",
        "只有 dialout 组的成员才能打开串口：执行 sudo usermod -aG dialout $USER，然后重新登录。",
    };
    const QStringList traditional{
        "COM5：沒有這個裝置",
        "COM2 = /dev/simulated2：拒絕存取",
        "COM4 = /dev/simulated4：正被其他程式佔用",
        "只有 dialout 群組的成員才能開啟串口：執行 sudo usermod -aG dialout $USER，然後重新登入。",
    };
    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->toolTip().split(u'\n'), english);
    // A language button rewrites the tooltip already shown, and a scan made in that language must
    // give the same lines again.
    const std::pair<QPushButton*, const QStringList&> steps[] = {
        {w.btnGB, simplified}, {w.btnBIG5, traditional}, {w.btnScan, traditional},
        {w.btnEng, english},   {w.btnScan, english},
    };
    for (const auto& [button, lines] : steps) {
        SCOPED_TRACE(button->objectName().toStdString() + " " + lines.first().toStdString());
        button->click();
        EXPECT_EQ(w.pnMsg->toolTip().split(u'\n'), lines);
    }
}

// While a scan runs the window takes no input and its lamp blinks; the operations after a scan
// block input without the blinking.
TEST_F(DiscoveryTest, OperationsRunInAWindowThatTakesNoInput) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    // Each pump call records whether the window took input, whether the busy timer was running and
    // whether an override cursor was set.
    struct Seen {
        bool takesInput = false;
        bool blinking = false;
        bool hourglass = false;
    };
    std::vector<Seen> seen;
    Platform().pump.OnCall = [&] {
        seen.push_back(
            {TakesInput(w), w.tmrBusy->isActive(), QApplication::overrideCursor() != nullptr});
    };
    // all is false on an empty record, so an operation that never pumped fails it; none is true on
    // an empty record.
    const auto all = [&](bool Seen::*flag) {
        return !seen.empty() &&
               std::all_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.*flag; });
    };
    const auto none = [&](bool Seen::*flag) {
        return std::none_of(seen.begin(), seen.end(), [&](const Seen& s) { return s.*flag; });
    };

    w.btnScan->click();
    ASSERT_TRUE(State().SessionReady);
    // The first pump comes with the hourglass, before the busy state begins.
    seen.erase(seen.begin());
    EXPECT_TRUE(none(&Seen::takesInput));
    EXPECT_TRUE(all(&Seen::blinking));
    EXPECT_TRUE(all(&Seen::hourglass));
    EXPECT_TRUE(TakesInput(w));

    // Set Exciter and Set Factory, run after a successful scan, block input under the hourglass
    // without blinking the lamp.
    for (QPushButton* button : {w.btnSetExciter, w.btnSetFactory}) {
        seen.clear();
        button->click();
        EXPECT_TRUE(none(&Seen::takesInput));
        EXPECT_TRUE(none(&Seen::blinking));
        EXPECT_TRUE(all(&Seen::hourglass));
        EXPECT_TRUE(TakesInput(w));
    }
}

// Every text the operations show comes from the message table in the current language.
TEST_F(DiscoveryTest, OutcomesSpeakTheCurrentLanguage) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    // After switching to simplified Chinese the scan message comes out in it; after BIG5, the Set
    // Exciter message comes out in traditional characters.
    w.btnGB->click();
    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("读取模组资讯完成. (串口 : #3)"));
    EXPECT_EQ(w.pnSerial->text(), QStringLiteral("序号 : QA701F2C"));
    w.btnBIG5->click();
    w.btnSetExciter->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("設定激發器完成"));
}

}  // namespace
}  // namespace vm430
