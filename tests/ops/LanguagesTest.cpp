// The language buttons relabel exactly the captions of the refresh and nothing else.
#include <QTest>

#include "support/WindowFixture.h"

namespace vm430 {
namespace {

class LanguagesTest : public WindowFixture {};

// The tab is found by its page, so the check does not depend on where the tab sits.
QString TabText(const TfrmModule& window, QWidget* page) {
    return window.pcDefault->tabText(window.pcDefault->indexOf(page));
}

// Each caption the refresh sets is compared with the message table's text for language. The serial
// and version panels carry underscore placeholders of 8 and 16 characters.
void ExpectCaptionsIn(const TfrmModule& window, int language) {
    const auto text = [language](Msg row) { return MessageText(row, language); };
    EXPECT_EQ(window.windowTitle(), text(Msg::ToolsTitle));
    EXPECT_EQ(window.pnMsg->text(), text(Msg::StartScanModule));
    EXPECT_EQ(window.pnSerial->text(), text(Msg::SerialNumber) + " : ________");
    EXPECT_EQ(window.pnVersion->text(), text(Msg::Version) + " : ________________");
    EXPECT_EQ(window.btnScan->text(), text(Msg::ScanModule));
    EXPECT_EQ(window.lblExciterDelay->text(), text(Msg::ExciterDelay));
    EXPECT_EQ(window.lblExciterID->text(), text(Msg::ExciterID));
    EXPECT_EQ(window.chkExciterEn->text(), text(Msg::ExciterEnabled));
    EXPECT_EQ(TabText(window, window.tsParameter), text(Msg::ParameterSetting));
    EXPECT_EQ(TabText(window, window.tsFirmware), text(Msg::UpdateFirmwarePage));
    EXPECT_EQ(TabText(window, window.tsUser), text(Msg::UserData));
    EXPECT_EQ(window.btnExit->text(), text(Msg::Exit));
    EXPECT_EQ(window.btnWriteUser->text(), text(Msg::WriteUserData));
    EXPECT_EQ(window.btnUserClear->text(), text(Msg::ClearUserData));
    EXPECT_EQ(window.btnUserPIN->text(), text(Msg::SetUserPin));
    EXPECT_EQ(window.btnSetExciter->text(), text(Msg::SetExciter));
    EXPECT_EQ(window.btnSetFactory->text(), text(Msg::SetFactoryDefault));
    EXPECT_EQ(window.btnFile->text(), text(Msg::SelectFirmwareFile));
    EXPECT_EQ(window.btnFirmware->text(), text(Msg::UpdateFirmware));
}

// What a session leaves in the window; a language switch must not touch any of it.
struct Untouched {
    // The constructor writes a session's worth of values into the window and its state, and
    // ExpectKept checks that they survived.
    explicit Untouched(TfrmModule& w) : window(w) {
        w.state.CommNo = 7;
        w.state.SessionReady = true;
        w.ModuleSN = QStringLiteral("12345678");
        w.shComm->SetColour(kLampYellow);
        w.sbExciterDelay->setValue(55);
        w.pnExciterDelay->setText(QStringLiteral("550"));
        w.sbExciterID->setValue(0x1234);
        w.pnExciterID->setText(QStringLiteral("1234"));
        w.chkExciterEn->setChecked(true);
        w.sbUserBank->setValue(3);
        w.pnUserBank->setText(QStringLiteral("0003"));
        w.edFile->setText(QStringLiteral("/tmp/new.zfw"));
        w.pbFirmware->setValue(40);
        w.lstUserData->clear();
        w.lstUserData->addItem(QStringLiteral("00: data"));
        w.lstPexoraData->clear();
        w.lstPexoraData->addItem(QStringLiteral("00: pexora"));
        w.edUserPIN->setText(QStringLiteral("1111"));
    }

    void ExpectKept() const {
        const TfrmModule& w = window;
        EXPECT_EQ(w.state.CommNo, 7);
        EXPECT_TRUE(w.state.SessionReady);
        EXPECT_EQ(w.ModuleSN, QStringLiteral("12345678"));
        EXPECT_EQ(w.shComm->Colour(), kLampYellow);
        EXPECT_EQ(w.sbExciterDelay->value(), 55);
        EXPECT_EQ(w.pnExciterDelay->text(), QStringLiteral("550"));
        EXPECT_EQ(w.sbExciterID->value(), 0x1234);
        EXPECT_EQ(w.pnExciterID->text(), QStringLiteral("1234"));
        EXPECT_TRUE(w.chkExciterEn->isChecked());
        EXPECT_EQ(w.sbUserBank->value(), 3);
        EXPECT_EQ(w.pnUserBank->text(), QStringLiteral("0003"));
        EXPECT_EQ(w.edFile->text(), QStringLiteral("/tmp/new.zfw"));
        EXPECT_EQ(w.pbFirmware->value(), 40);
        EXPECT_EQ(w.lstUserData->count(), 1);
        EXPECT_EQ(w.lstPexoraData->count(), 1);
        EXPECT_EQ(w.edUserPIN->text(), QStringLiteral("1111"));
        // The constructor does not set this value, so it checks the text the window starts with.
        EXPECT_EQ(w.edUserData->text(), QStringLiteral("2744181061244096"));
        // These labels are outside the refresh, so they keep the same text in every language, and
        // the two other language buttons stay blank.
        EXPECT_EQ(w.btnEng->text(), QStringLiteral("English"));
        EXPECT_TRUE(w.btnGB->text().isEmpty());
        EXPECT_TRUE(w.btnBIG5->text().isEmpty());
        EXPECT_EQ(w.lbMs->text(), QStringLiteral("ms"));
        EXPECT_EQ(w.Label2->text(), QStringLiteral("Hex"));
        EXPECT_EQ(w.lblUserBank->text(), QStringLiteral("Bank :"));
        EXPECT_EQ(w.lblUserPIN->text(), QStringLiteral("PIN :"));
        EXPECT_EQ(w.Label1->text(), QStringLiteral("PIN :"));
    }

    // This is a reference, so an Untouched must not outlive its window.
    TfrmModule& window;
};

TEST_F(LanguagesTest, EachButtonRelabelsTheWindowAndTouchesNothingElse) {
    TfrmModule& window = Start();
    // btnEng appears twice so that choosing the language already in use still relabels and still
    // keeps the session.
    const std::pair<QPushButton*, LanguageIndex> buttons[] = {{window.btnGB, ChineseGB},
                                                              {window.btnBIG5, ChineseBIG5},
                                                              {window.btnEng, English},
                                                              {window.btnEng, English}};
    for (const auto& [button, language] : buttons) {
        SCOPED_TRACE(kLanguageNames[language]);
        // A new Untouched on each pass writes the session values again before the next click.
        const Untouched session(window);
        // After the click, ExpectCaptionsIn expects these two panels back at their placeholder and
        // the scan prompt, so a switch resets them.
        window.pnSerial->setText(QStringLiteral("S/N : 12345678"));
        window.pnMsg->setText(QStringLiteral("Get Module Info Ok. (COM : #7)"));
        // This sends a real mouse click rather than calling click().
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(State().LanguageIndex, language);
        EXPECT_EQ(State().LanguageName, kLanguageNames[language]);
        ExpectCaptionsIn(window, language);
        session.ExpectKept();
    }
}

TEST_F(LanguagesTest, UserTabIsHiddenAtStartAndAfterEverySwitch) {
    TfrmModule& window = Start();
    const int userTab = window.pcDefault->indexOf(window.tsUser);
    EXPECT_FALSE(window.pcDefault->isTabVisible(userTab));
    EXPECT_TRUE(window.pcDefault->isTabVisible(window.pcDefault->indexOf(window.tsFirmware)));
    for (QPushButton* button : {window.btnGB, window.btnBIG5, window.btnEng}) {
        // The tab is made visible before each click so that every switch has to hide it again.
        window.pcDefault->setTabVisible(userTab, true);
        button->click();
        EXPECT_FALSE(window.pcDefault->isTabVisible(userTab));
    }
}

TEST_F(LanguagesTest, FirstShowReplacesTheCaptionsOfTheDefinition) {
    TfrmModule& window = Start();
    // Right after Start, the window already carries the English captions from the message table
    // rather than the texts of the window's definition.
    ExpectCaptionsIn(window, English);
    EXPECT_EQ(window.btnScan->text(), QStringLiteral("Scan Module")) << "no accelerator mark left";
}

}  // namespace
}  // namespace vm430
