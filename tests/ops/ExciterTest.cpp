// The exciter page: its displays, and Set Exciter in virtual time against a simulated module.
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

// Adds nothing to ModuleFixture, so these tests use its window, simulated module and recorded
// commands as they stand.
class ExciterTest : public ModuleFixture {};

using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

// The delay panel shows the bar's position times ten in decimal, so 10 gives "100" and 250 gives
// "2500". The ID panel shows the position as four upper-case hexadecimal digits, so 0x1E gives
// "001E" and 65535 gives "FFFF".
TEST_F(ExciterTest, DisplaysFollowTheirBars) {
    TfrmModule& w = Start();
    struct Case {
        QScrollBar* bar;
        int position;
        Panel* panel;
        const char* text;
    };
    for (const Case& c : {Case{w.sbExciterDelay, 10, w.pnExciterDelay, "100"},
                          Case{w.sbExciterDelay, 250, w.pnExciterDelay, "2500"},
                          Case{w.sbExciterDelay, 30, w.pnExciterDelay, "300"},
                          Case{w.sbExciterID, 1, w.pnExciterID, "0001"},
                          Case{w.sbExciterID, 0x1E, w.pnExciterID, "001E"},
                          Case{w.sbExciterID, 65535, w.pnExciterID, "FFFF"}}) {
        SCOPED_TRACE(c.text);
        c.bar->setValue(c.position);
        EXPECT_EQ(c.panel->text(), QString::fromLatin1(c.text));
    }
    // After the loop the delay bar still stands at 30 from the third case. Setting 30 again is
    // therefore no change, and the panel must keep this marker text.
    w.pnExciterDelay->setText(QStringLiteral("kept"));
    w.sbExciterDelay->setValue(30);
    EXPECT_EQ(w.pnExciterDelay->text(), QStringLiteral("kept")) << "no change, no rewrite";
}

// The ID edit box sits on the parameter page beside the other controls, and nothing reads or
// writes it: what it holds never reaches the module.
TEST_F(ExciterTest, TheIdEditBoxIsOnThePageAndReadByNoOperation) {
    TfrmModule& w = Scanned();
    auto* edit = w.findChild<QLineEdit*>(QStringLiteral("edExciterID"));
    // The assertion stops the test here if no child with that name exists, before the pointer is
    // used.
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 4);
    EXPECT_EQ(edit->text(), QStringLiteral("0001"));
    EXPECT_EQ(edit->parentWidget(), w.tsParameter);
    EXPECT_TRUE(edit->isVisibleTo(w.tsParameter));
    EXPECT_TRUE(w.tsParameter->rect().contains(edit->geometry()));
    // Only the page's direct children are compared, so the box is checked for overlap against the
    // controls that sit beside it.
    for (QWidget* other : w.tsParameter->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != edit) {
            EXPECT_FALSE(edit->geometry().intersects(other->geometry()))
                << other->metaObject()->className() << " " << other->x() << "," << other->y();
        }
    }

    // "ABCD" is valid hexadecimal and differs from the scanned ID "1F2C". If Set Exciter read the
    // box, the ID bytes would be 0xAB and 0xCD instead of 0x1F and 0x2C.
    edit->setText(QStringLiteral("ABCD"));
    w.btnSetExciter->click();
    w.btnSetFactory->click();
    const std::vector<Received> sent = Commands();
    ASSERT_FALSE(sent.empty());
    // The first four commands are Set Exciter's writes. Parameter 6 is the delay (50), 7 and 8 are
    // the ID's high and low bytes taken from the panel's "1F2C", and 9 is the enable flag (1). The
    // factory command comes after them.
    EXPECT_EQ(ExciterWrites({sent.begin(), sent.begin() + 4}),
              (Writes{{6, 50}, {7, 0x1F}, {8, 0x2C}, {9, 1}}));
    // The box still holds "ABCD" after a new scan, so the scan does not write to it either.
    w.btnScan->click();
    EXPECT_EQ(edit->text(), QStringLiteral("ABCD"));
}

TEST_F(ExciterTest, BeforeAnyScanNothingIsSent) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    w.btnSetExciter->click();
    // With a module plugged on COM3 but no scan made, the button only asks for a scan, with a red
    // lamp for 300 ms.
    ExpectOutcome(w, "Start Scan Module!", kLampRed, 300);
    EXPECT_TRUE(Platform().ports.OpenRequests.empty());
}

// The ID goes from its panel, wherever its bar stands; the pauses are 50, 150, 150, 150 ms.
TEST_F(ExciterTest, SetExciterSendsTheValuesShown) {
    TfrmModule& w = Scanned();
    // The panel holds "1F2C" while the bar stands at 30, which would show as "001E". The bytes
    // sent therefore tell which of the two is read.
    ASSERT_EQ(w.pnExciterID->text(), QStringLiteral("1F2C"));
    ASSERT_EQ(w.sbExciterID->value(), 30);
    w.sbExciterDelay->setValue(42);
    // The unchecked box goes out as 0 in parameter 9.
    w.chkExciterEn->setChecked(false);
    w.btnSetExciter->click();

    ExpectOutcome(w, "Set Exciter Ok", kLampYellow, 1000);
    const std::vector<Received> sent = Commands();
    EXPECT_EQ(ExciterWrites(sent), (Writes{{6, 42}, {7, 0x1F}, {8, 0x2C}, {9, 0}}));
    const double pauses[] = {50, 150, 150, 150};
    // std::min keeps the index inside both the commands and the pauses when fewer than four
    // commands came. Each pause must fall in the range from p to p + 2 ms.
    for (size_t i = 0; i < std::min(sent.size(), std::size(pauses)); ++i) {
        EXPECT_GE(sent[i].pauseMs, pauses[i]) << i;
        EXPECT_LT(sent[i].pauseMs, pauses[i] + 2) << i;
    }
    // The module's stored state shows that the writes were carried out, not only received.
    EXPECT_EQ(Module(3).State().exciterDelay, 42);
    EXPECT_EQ(Module(3).State().exciterEnabled, 0);
}

TEST_F(ExciterTest, FailedStepsEndOrRepeatTheAttempt) {
    struct Case {
        const char* name;
        sim::FaultRule fault;
        Writes writes;
        const char* message;
    };
    // "once" holds the four writes of one attempt with the scanned values. "twice" holds two such
    // attempts back to back.
    const Writes once{{6, 50}, {7, 0x1F}, {8, 0x2C}, {9, 1}};
    Writes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // A fault on the delay or on the ID high byte ends the attempt after that write. A fault on
    // the enable flag sends all four writes again, and the second attempt's result decides the
    // message.
    const Case cases[] = {
        {"a 6-byte answer to the delay ends at once",
         {sim::Fault::WrongLength, 0x95, 6, 1, -1, 0},
         {{6, 50}},
         "Set Exciter Error"},
        {"a silent ID high byte ends at once",
         {sim::Fault::Silence, 0x95, 7, 1, -1, 0},
         {{6, 50}, {7, 0x1F}},
         "Set Exciter Error"},
        {"the enable flag failing once: all four again",
         {sim::Fault::Silence, 0x95, 9, 1, 1, 0},
         twice,
         "Set Exciter Ok"},
        {"the enable flag failing in both attempts",
         {sim::Fault::WrongChecksum, 0x95, 9, 1, 2, 0},
         twice,
         "Set Exciter Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = Scanned();
        Module(3).AddFault(c.fault);
        w.btnSetExciter->click();
        EXPECT_EQ(ExciterWrites(Commands()), c.writes);
        // The lamp follows from the message: an "Ok" ending gives yellow for 1000 ms, and any
        // other gives red for 300 ms.
        const bool success = QString::fromLatin1(c.message).endsWith(QStringLiteral("Ok"));
        ExpectOutcome(w, c.message, success ? kLampYellow : kLampRed, success ? 1000 : 300);
        // Of the three openings recorded, Set Exciter makes only one, even when it repeats its
        // four writes.
        EXPECT_EQ(Platform().ports.OpenRequests.size(), 3u) << "one port opening of its own";
    }
}

// An ID panel that does not hold four hexadecimal digits cannot be sent: no port, no bytes.
TEST_F(ExciterTest, AnIdThatIsNotFourHexDigitsSendsNothing) {
    // The cases are empty, too short, too long, a non-hex digit, all non-hex letters, a leading
    // space, a "0x" prefix and a dash. Each must fail before any port is opened.
    for (const char* id : {"", "2C", "1F2C0", "1F2G", "WXYZ", " 1F2", "0x1F", "1F-2"}) {
        SCOPED_TRACE(id);
        TfrmModule& w = Scanned();
        w.pnExciterID->setText(QString::fromLatin1(id));
        // The openings are counted after the scan, so only an opening by Set Exciter itself would
        // change the count.
        const size_t opens = Platform().ports.OpenRequests.size();
        w.btnSetExciter->click();
        ExpectOutcome(w, "Set Exciter Error", kLampRed, 300);
        EXPECT_EQ(Platform().ports.OpenRequests.size(), opens);
        EXPECT_TRUE(Commands().empty());
    }
    TfrmModule& w = Scanned();
    // Lower-case "ab09" is accepted, and its high byte is stored as 0xAB.
    w.pnExciterID->setText(QStringLiteral("ab09"));
    w.btnSetExciter->click();
    ExpectOutcome(w, "Set Exciter Ok", kLampYellow, 1000);
    EXPECT_EQ(Module(3).State().exciterIdHigh, 0xAB) << "lower-case digits are hexadecimal too";
}

}  // namespace
}  // namespace vm430
