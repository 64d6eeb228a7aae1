// The read-back half of a scan in virtual time: exciter parameters into the controls, the
// user-data lists while their page can be seen, and what a failure leaves behind.
#include <algorithm>
#include <functional>

#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

// Fixture helpers for the read-back tests. ShowUserPage makes the user-data tab visible, which the
// file header ties to the scan also reading the user-data lists. Lines copies a list's rows into a
// plain string list so they can be compared as text.
class ReadBackTest : public ModuleFixture {
protected:
    void ShowUserPage(TfrmModule& w) {
        w.pcDefault->setTabVisible(w.pcDefault->indexOf(w.tsUser), true);
    }

    static QStringList Lines(const QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
        }
        return lines;
    }
};

// Builds a WrongLength fault on command 0x95 for one sub-command. Going by the case names below,
// sub 0x06 is the delay, 0x07 the ID high byte, 0x08 the ID low byte and 0x09 the enable flag.
sim::FaultRule ShortAnswerTo(uint8_t sub) {
    return {sim::Fault::WrongLength, 0x95, sub, 1, -1, 0};
}

TEST_F(ReadBackTest, ExciterAnswersFillTheControls) {
    struct Case {
        const char* name;
        std::function<void(sim::ModuleState&)> module;
        std::optional<sim::FaultRule> fault;
        int delay;
        const char* delayText;
        const char* id;
        bool enabled;
    };
    // The delay panel shows ten times the bar value, so 30 shows "300". Module delays are clamped
    // into the bar's 10..250 range, so 5 gives 10 and "100", and 255 gives 250 and "2500". When an
    // answer is cut short, the control keeps what was set before the scan: the bar stays at 77,
    // shown as "770", and the ID stays "ABCD". The enable box is checked only for the value the
    // default state holds; 2 leaves it unchecked.
    const Case cases[] = {
        {"delay 30", [](sim::ModuleState& m) { m.exciterDelay = 30; }, {}, 30, "300", "1F2C", true},
        {"delay 5 is clamped to 10",
         [](sim::ModuleState& m) { m.exciterDelay = 5; },
         {},
         10,
         "100",
         "1F2C",
         true},
        {"delay 255 is clamped to 250",
         [](sim::ModuleState& m) { m.exciterDelay = 255; },
         {},
         250,
         "2500",
         "1F2C",
         true},
        {"a short delay answer leaves the bar", [](sim::ModuleState&) {}, ShortAnswerTo(0x06), 77,
         "770", "1F2C", true},
        {"ID bytes 0x00 and 0x1F",
         [](sim::ModuleState& m) {
             m.exciterIdHigh = 0x00;
             m.exciterIdLow = 0x1F;
         },
         {},
         50,
         "500",
         "001F",
         true},
        {"a short low-byte answer leaves the ID", [](sim::ModuleState&) {}, ShortAnswerTo(0x08), 50,
         "500", "ABCD", true},
        {"a short high-byte answer leaves the low byte alone in the ID", [](sim::ModuleState&) {},
         ShortAnswerTo(0x07), 50, "500", "2C", true},
        {"enable 2 is not enabled",
         [](sim::ModuleState& m) { m.exciterEnabled = 2; },
         {},
         50,
         "500",
         "1F2C",
         false},
        {"a short enable answer is not enabled", [](sim::ModuleState&) {}, ShortAnswerTo(0x09), 50,
         "500", "1F2C", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = StartWithPort(3);
        // Each case starts from the default module state and changes only its own field. That is
        // why cases that never touch the ID still expect "1F2C" and a delay of 50.
        sim::ModuleState state = sim::ModuleEngine::DefaultState();
        c.module(state);
        sim::ModuleEngine& module = Plug(3, state);
        if (c.fault) {
            module.AddFault(*c.fault);
        }
        // What the window showed before: a read-back must overwrite it or leave it, as the case
        // says.
        w.sbExciterDelay->setValue(77);
        w.pnExciterID->setText(QStringLiteral("ABCD"));
        w.chkExciterEn->setChecked(true);
        // The ID scroll bar's position is recorded before the scan. A read-back writes only the ID
        // panel's text, so the bar must end where it started.
        const int idBar = w.sbExciterID->value();

        w.btnScan->click();
        // A short answer to any one exciter read still ends in "Ok". Only the affected control is
        // left as it was.
        ExpectOutcome(w, "Get Module Info Ok. (COM : #3)", kLampYellow, 1000);
        EXPECT_EQ(w.sbExciterDelay->value(), c.delay);
        EXPECT_EQ(w.pnExciterDelay->text(), QString::fromLatin1(c.delayText));
        EXPECT_EQ(w.pnExciterID->text(), QString::fromLatin1(c.id));
        EXPECT_EQ(w.chkExciterEn->isChecked(), c.enabled);
        EXPECT_EQ(w.sbExciterID->value(), idBar) << "the ID bar is not touched";
    }
}

// A read that fails ends the scan: what came before it is shown, the controls after it keep
// what they showed.
TEST_F(ReadBackTest, AFailedExciterReadShowsWhatCameBeforeIt) {
    struct Case {
        uint8_t silentSub;
        int delay;
        const char* id;
    };
    // Silence on the ID high byte (0x07) stops the scan after the delay is read, so the delay
    // shows 50 and the ID keeps "ABCD". Silence on the enable read (0x09) comes after the ID, so
    // the ID is read as "1F2C" and only the enable box is left alone.
    for (const Case& c : {Case{0x07, 50, "ABCD"}, Case{0x09, 50, "1F2C"}}) {
        SCOPED_TRACE(c.silentSub);
        TfrmModule& w = StartWithPort(3);
        Plug(3).AddFault({sim::Fault::Silence, 0x95, c.silentSub, 1, -1, 0});
        w.sbExciterDelay->setValue(77);
        w.pnExciterID->setText(QStringLiteral("ABCD"));
        w.chkExciterEn->setChecked(true);

        w.btnScan->click();
        ExpectOutcome(w, "Get Module Info Error. (COM : #3)", kLampRed, 300);
        EXPECT_EQ(w.sbExciterDelay->value(), c.delay);
        EXPECT_EQ(w.pnExciterID->text(), QString::fromLatin1(c.id));
        EXPECT_TRUE(w.chkExciterEn->isChecked()) << "the enable box was not read";
        // A failed exciter read also leaves the window without a usable session.
        EXPECT_FALSE(State().SessionReady);
    }
}

TEST_F(ReadBackTest, AFailedKeyAgreementLeavesNoSession) {
    TfrmModule& w = StartWithPort(3);
    // An empty sub-command means every 0x11 request goes unanswered.
    Plug(3).AddFault({sim::Fault::Silence, 0x11, {}, 1, -1, 0});
    w.btnScan->click();
    ExpectOutcome(w, "Get Module Info Error. (COM : #3)", kLampRed, 300);
    EXPECT_FALSE(State().SessionReady);
    // The serial number is read before the failed key agreement, so it is still shown.
    EXPECT_EQ(w.pnSerial->text(), QStringLiteral("S/N : QA701F2C"));

    // A command that needs a session must refuse before opening any port. Comparing the count of
    // open requests before and after proves that nothing reached the link.
    const size_t opens = Platform().ports.OpenRequests.size();
    w.btnSetExciter->click();
    ExpectOutcome(w, "Start Scan Module!", kLampRed, 300);
    EXPECT_EQ(Platform().ports.OpenRequests.size(), opens) << "no port opened";
}

// Our key half does not linger in the transmit buffer, and a new scan wipes the old key before
// it agrees another, whether or not it gets that far.
TEST_F(ReadBackTest, NothingOfTheSessionKeyOutlivesItsSession) {
    const auto allZero = [](std::span<const uint8_t> bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
    };
    TfrmModule& w = Scanned();
    // A single random draw per scan: the fresh key half.
    ASSERT_EQ(Platform().random.Draws.size(), 1u);
    // Bytes 2 to 9 of the transmit buffer are the span the header comment calls our key half. They
    // must be zero once the exchange is done.
    EXPECT_TRUE(allZero(std::span(w.session.Link().TxBuf).subspan(2, 8)));
    EXPECT_FALSE(allZero(w.session.Cipher().SessionKey));
    EXPECT_TRUE(w.session.Cipher().HasKey());

    // With a default fault rule added, the second scan ends without a session. The old key must
    // already be wiped, whatever point that scan reached.
    Module(3).AddFault(sim::FaultRule{});
    w.btnScan->click();
    EXPECT_FALSE(State().SessionReady);
    EXPECT_TRUE(allZero(w.session.Cipher().SessionKey));
    EXPECT_FALSE(w.session.Cipher().HasKey());
}

TEST_F(ReadBackTest, VisibleUserPageListsBanksAndEntriesWithTheirPauses) {
    TfrmModule& w = StartWithPort(3);
    ShowUserPage(w);
    sim::ModuleState state = sim::ModuleEngine::DefaultState();
    // The first bank starts with a zero byte, which checks how an empty bank is listed.
    state.userBanks[0] = {};
    Plug(3, state);
    w.btnScan->click();

    ExpectOutcome(w, "Get Module Info Ok. (COM : #3)", kLampYellow, 1000);
    const std::vector<Received> sent = Commands();
    // Indices 0 to 7 come before the lists; the loop below checks only the list reads. Example: i
    // = 8 is 0x12 sub 0, i = 23 is 0x12 sub 15, i = 24 is 0xF8 sub 0, and i = 31 is 0xF8 sub 7.
    ASSERT_EQ(sent.size(), 2u + 30u) << "S/N, version and 30 of the read-back";
    for (size_t i = 8; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].command, i < 8 + 16 ? 0x12 : 0xF8);
        EXPECT_EQ(sent[i].sub, i < 8 + 16 ? i - 8 : i - 8 - 16);
        // Each list read is preceded by a pause of at least 20 ms and under 22 ms.
        EXPECT_GE(sent[i].pauseMs, 20);
        EXPECT_LT(sent[i].pauseMs, 22);
    }
    const QStringList banks = Lines(w.lstUserData);
    ASSERT_EQ(banks.size(), 16);
    EXPECT_EQ(banks[0], QStringLiteral("(01) ")) << "a bank that starts with a zero byte";
    EXPECT_EQ(banks[1], QStringLiteral("(02) User bank 2"));
    EXPECT_EQ(banks[15], QStringLiteral("(16) User bank 16"));
    const QStringList entries = Lines(w.lstPexoraData);
    ASSERT_EQ(entries.size(), 8);
    EXPECT_EQ(entries[7], QStringLiteral("(08) Pexora entry 8"));
}

TEST_F(ReadBackTest, EntriesThatFailTwiceEndTheirList) {
    struct Case {
        const char* name;
        uint8_t command;
        uint8_t sub;
        int banks;
        int entries;
        const char* message;
    };
    const Case cases[] = {
        {"the ninth bank: the entries are still read", 0x12, 8, 8, 8,
         "Get Module Info Ok. (COM : #3)"},
        {"the fourth entry: incomplete, but a session", 0xF8, 3, 16, 3,
         "Get Module Info Error. (COM : #3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = StartWithPort(3);
        ShowUserPage(w);
        // Silence on one bank or entry makes it fail twice, so it ends its own list. A failed bank
        // lets the entry list still be read and the scan succeed. A failed entry ends the scan
        // with an error, yet the session is already agreed.
        Plug(3).AddFault({sim::Fault::Silence, c.command, c.sub, 1, 2, 0});
        w.btnScan->click();

        EXPECT_EQ(w.lstUserData->count(), c.banks);
        EXPECT_EQ(w.lstPexoraData->count(), c.entries);
        // Whether the outcome counts as success depends only on which list failed.
        const bool success = c.command == 0x12;
        ExpectOutcome(w, c.message, success ? kLampYellow : kLampRed, success ? 1000 : 300);
        EXPECT_TRUE(State().SessionReady);

        std::vector<double> pausesBeforeFailed;
        for (const Received& r : Commands()) {
            if (r.command == c.command && r.sub == c.sub) {
                pausesBeforeFailed.push_back(r.pauseMs);
            }
        }
        // The second request for the failed item is the single retry. Its pause covers the
        // unanswered wait plus 200 ms, giving a window of 500 to under 525 ms.
        ASSERT_EQ(pausesBeforeFailed.size(), 2u) << "one retry, no more";
        EXPECT_GE(pausesBeforeFailed[1], 300 + 200) << "silence, then 200 ms";
        EXPECT_LT(pausesBeforeFailed[1], 300 + 200 + 25);
    }
}

}  // namespace
}  // namespace vm430
