// Set Factory Default in virtual time: the command, the factory values shown, and what a Set
// Exciter that follows sends.
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

class FactoryDefaultTest : public ModuleFixture {};

// Checks the displays that a factory default leaves: the delay bar at 30 shown as "300", the ID
// panel as given, and the enable box unchecked.
void ExpectFactoryValues(TfrmModule& w, const char* id) {
    EXPECT_EQ(w.sbExciterDelay->value(), 30);
    EXPECT_EQ(w.pnExciterDelay->text(), QStringLiteral("300"));
    EXPECT_EQ(w.pnExciterID->text(), QString::fromLatin1(id));
    EXPECT_FALSE(w.chkExciterEn->isChecked());
}

TEST_F(FactoryDefaultTest, RestoresTheModuleAndShowsItsFactoryValues) {
    // The ID panel takes the S/N's fifth to eighth characters, here "5678".
    TfrmModule& w = Scanned(WithSerialNumber("QA705678"));
    w.btnSetFactory->click();

    ExpectOutcome(w, "Set Factory Default Ok", kLampYellow, 1000);
    ExpectFactoryValues(w, "5678");
    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, 0x99);
    EXPECT_EQ(sent[0].sub, 0x01);
    // There is a single command 0x99 with sub-command 0x01 and a fixed four-byte payload, sent
    // after a pause of 50 to 52 ms.
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{0x5A, 0xC3, 0x96, 0x3C}));
    EXPECT_GE(sent[0].pauseMs, 50);
    EXPECT_LT(sent[0].pauseMs, 52);

    MarkLines();
    w.btnSetExciter->click();
    ExpectOutcome(w, "Set Exciter Ok", kLampYellow, 1000);
    // The writes carry the factory values now shown: delay 30, ID bytes 0x56 and 0x78 from "5678",
    // and enable 0.
    EXPECT_EQ(ExciterWrites(Commands()),
              (std::vector<std::pair<uint8_t, uint8_t>>{{6, 30}, {7, 0x56}, {8, 0x78}, {9, 0}}));
}

TEST_F(FactoryDefaultTest, ASilentModuleStillLeavesTheFactoryValuesShown) {
    TfrmModule& w = Scanned(WithSerialNumber("QA705678"));
    Module(3).AddFault({sim::Fault::Silence, 0x99, {}, 1, -1, 0});
    w.btnSetFactory->click();

    ExpectOutcome(w, "Set Factory Default Error", kLampRed, 300);
    // The displays change even though the module never answered.
    ExpectFactoryValues(w, "5678");
    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 2u) << "two attempts";
    EXPECT_GE(sent[1].pauseMs, 300 + 50) << "silence, then 50 ms";
    // The module keeps its delay of 50, not the factory 30.
    EXPECT_EQ(Module(3).State().exciterDelay, 50) << "nothing reached the module";
}

TEST_F(FactoryDefaultTest, BeforeAnyScanNothingChanges) {
    TfrmModule& w = StartWithPort(3);
    Plug(3);
    w.sbExciterDelay->setValue(77);
    w.chkExciterEn->setChecked(true);
    w.btnSetFactory->click();

    ExpectOutcome(w, "Start Scan Module!", kLampRed, 300);
    // Without a scan the displays keep the values set just above, and no port is opened.
    EXPECT_EQ(w.sbExciterDelay->value(), 77);
    EXPECT_EQ(w.pnExciterID->text(), QStringLiteral("0001"));
    EXPECT_TRUE(w.chkExciterEn->isChecked());
    EXPECT_TRUE(Platform().ports.OpenRequests.empty());
}

// The ID is taken from the S/N as it is; one that is not hexadecimal is refused by Set Exciter
// without a byte sent.
TEST_F(FactoryDefaultTest, AnSnThatGivesNoHexIdIsNeverSent) {
    // "QA7-WXYZ" gives "WXYZ", "QA70" gives an empty ID because it has fewer than five characters,
    // and "QA701F" gives "1F". Each is shown as it is, then refused by Set Exciter.
    for (auto [sn, id] :
         {std::pair{"QA7-WXYZ", "WXYZ"}, std::pair{"QA70", ""}, std::pair{"QA701F", "1F"}}) {
        SCOPED_TRACE(sn);
        TfrmModule& w = Scanned(WithSerialNumber(sn));
        w.btnSetFactory->click();
        ExpectFactoryValues(w, id);

        MarkLines();
        w.btnSetExciter->click();
        ExpectOutcome(w, "Set Exciter Error", kLampRed, 300);
        EXPECT_TRUE(Commands().empty());
    }
}

}  // namespace
}  // namespace vm430
