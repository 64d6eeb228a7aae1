// The window itself: its controls as defined, the busy state, the way out, the default button,
// and captions that can be read in every language.
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextLayout>

#include "support/InputProbe.h"
#include "support/WindowFixture.h"

namespace vm430 {
namespace {

class ShellTest : public WindowFixture {};

TEST_F(ShellTest, ControlsStartAsDefined) {
    TfrmModule& w = Start();
    // The window has a fixed size: its minimum and maximum sizes are equal.
    EXPECT_EQ(w.size(), QSize(666, 687));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.objectName(), QStringLiteral("frmModule"));

    struct Bar {
        const char* name;
        QScrollBar* bar;
        int min, max, position;
    };
    // All three scroll bars are horizontal, share a page step of 100, and start at the positions
    // listed here.
    for (const Bar& b : {Bar{"sbExciterDelay", w.sbExciterDelay, 10, 250, 30},
                         Bar{"sbExciterID", w.sbExciterID, 1, 65535, 30},
                         Bar{"sbUserBank", w.sbUserBank, 0, 16, 1}}) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.bar->orientation(), Qt::Horizontal);
        EXPECT_EQ(b.bar->minimum(), b.min);
        EXPECT_EQ(b.bar->maximum(), b.max);
        EXPECT_EQ(b.bar->value(), b.position);
        EXPECT_EQ(b.bar->pageStep(), 100);
    }
    // The delay panel shows ten times the delay bar, so 30 gives "300".
    EXPECT_EQ(w.pnExciterDelay->text(), QStringLiteral("300"));
    EXPECT_EQ(w.pnExciterID->text(), QStringLiteral("0001"));
    EXPECT_EQ(w.pnUserBank->text(), QStringLiteral("00"));
    EXPECT_FALSE(w.chkExciterEn->isChecked());
    for (QLineEdit* pin : {w.edUserPIN, w.edUserSetPIN}) {
        EXPECT_EQ(pin->text(), QStringLiteral("3917505826473158"));
    }
    for (QLineEdit* edit : {w.edUserPIN, w.edUserSetPIN, w.edUserData}) {
        EXPECT_EQ(edit->maxLength(), 16);
    }
    EXPECT_TRUE(w.edFile->isReadOnly());
    EXPECT_TRUE(w.edFile->text().isEmpty());
    EXPECT_EQ(w.pbFirmware->minimum(), 0);
    EXPECT_EQ(w.pbFirmware->maximum(), 100);
    EXPECT_EQ(w.pbFirmware->value(), 0);
    EXPECT_FALSE(w.btnFirmware->isEnabled());
    EXPECT_TRUE(w.btnScan->isDefault());
    EXPECT_EQ(w.odFile.Filter, QStringLiteral("Firmware files (*.ZFW)|*.ZFW"));
    EXPECT_FALSE(w.tmrBusy->isActive());
    EXPECT_EQ(w.tmrBusy->interval(), 200);
    EXPECT_EQ(w.shComm->Colour(), kLampRed);
    EXPECT_TRUE(w.ModuleSN.isEmpty());
    EXPECT_EQ(w.lstUserData->count() + w.lstPexoraData->count(), 0);
}

TEST_F(ShellTest, LayoutRunsTopToBottom) {
    TfrmModule& w = Start();
    const QRect client = w.rect();
    // The rows are listed from top to bottom. Each must lie inside the client area and start no
    // higher than the previous row ends.
    const QWidget* rows[] = {w.pnMsg, w.pnSerial, w.btnScan, w.gbDefault, w.btnEng, w.btnExit};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_TRUE(client.contains(rows[i]->geometry())) << i;
        if (i > 0) {
            EXPECT_LE(rows[i - 1]->geometry().bottom(), rows[i]->geometry().top()) << i;
        }
    }
    EXPECT_EQ(w.pnSerial->y(), w.pnVersion->y());
    EXPECT_LT(w.pnSerial->geometry().right(), w.pnVersion->x());
    EXPECT_EQ(w.btnGB->y(), w.btnEng->y());
    EXPECT_EQ(w.btnBIG5->y(), w.btnEng->y());
    EXPECT_EQ(w.shComm->parentWidget(), w.pnMsg);
    // The lamp must sit in the last quarter of the message panel.
    EXPECT_GT(w.shComm->x(), w.pnMsg->width() * 3 / 4)
        << "the lamp sits at the right end of the panel";
    EXPECT_EQ(w.pcDefault->parentWidget(), w.gbDefault);
    EXPECT_TRUE(w.gbDefault->title().isEmpty());
}

TEST_F(ShellTest, BusyStateBlinksWithAPhaseThatIsNeverReset) {
    TfrmModule& w = Start();
    // Calls the timer handler directly instead of waiting for the timer, then reports the lamp
    // colour that tick painted.
    const auto tick = [&w] {
        w.tmrBusyTimer();
        return w.shComm->Colour();
    };

    w.SetBusy(true);
    EXPECT_TRUE(w.tmrBusy->isActive());
    // While busy, the window takes no input.
    EXPECT_FALSE(TakesInput(w));
    EXPECT_EQ(tick(), kLampRed) << "the first tick after start paints red";
    EXPECT_EQ(tick(), kLampYellow);
    EXPECT_EQ(tick(), kLampRed);
    w.SetBusy(false);
    EXPECT_TRUE(TakesInput(w));
    EXPECT_FALSE(w.tmrBusy->isActive());
    // Leaving the busy state stops the blinking where it was.
    EXPECT_EQ(w.shComm->Colour(), kLampRed) << "leaving the busy state keeps the last colour";

    w.SetBusy(true);
    // The phase survives between busy periods. After red, yellow, red, the next period starts with
    // yellow.
    EXPECT_EQ(tick(), kLampYellow) << "a new busy period goes on from the last phase";
    EXPECT_EQ(tick(), kLampRed);
    w.SetBusy(false);
}

TEST_F(ShellTest, BusyWindowTakesNoClicks) {
    TfrmModule& w = Start();
    w.SetBusy(true);
    // A click on a language button while busy must not change the language.
    QTest::mouseClick(w.btnGB, Qt::LeftButton);
    EXPECT_EQ(State().LanguageIndex, English);
    w.SetBusy(false);
    QTest::mouseClick(w.btnGB, Qt::LeftButton);
    EXPECT_EQ(State().LanguageIndex, ChineseGB);
}

TEST_F(ShellTest, OnlyExitClosesTheWindow) {
    TfrmModule& w = Start();
    const Qt::WindowFlags flags = w.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);

    // Closing the window in any way other than Exit is refused, and the window stays visible.
    EXPECT_FALSE(w.close());
    EXPECT_TRUE(w.isVisible());
    const QByteArray settings = ReadSettings();

    QTest::mouseClick(w.btnExit, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(ReadSettings(), settings) << "nothing is saved at exit";
}

TEST_F(ShellTest, EnterPressesScanModuleUnlessAnotherButtonHasTheFocus) {
    TfrmModule& w = Start();
    QSignalSpy scans(w.btnScan, &QPushButton::clicked);
    QSignalSpy exciters(w.btnSetExciter, &QPushButton::clicked);

    // Return on the check box, on the scroll bar or on the scan button presses the default button.
    // Enter on the check box counts as well, which makes four scans.
    for (QWidget* focus :
         std::initializer_list<QWidget*>{w.chkExciterEn, w.sbExciterDelay, w.btnScan}) {
        QTest::keyClick(focus, Qt::Key_Return);
    }
    QTest::keyClick(w.chkExciterEn, Qt::Key_Enter);
    EXPECT_EQ(scans.count(), 4);

    // A focused push button takes Return for itself, so the default button does not fire.
    QTest::keyClick(w.btnSetExciter, Qt::Key_Return);
    EXPECT_EQ(exciters.count(), 1);
    EXPECT_EQ(scans.count(), 4);
}

TEST_F(ShellTest, FileDialogAsksWithItsFilterAndKeepsTheChoice) {
    TfrmModule& w = Start();
    // The dialog answers come from a queue. An empty answer stands for cancel.
    Platform().fileDialog.Answers = {QStringLiteral("/data/new.ZFW"), QString()};
    EXPECT_TRUE(w.odFile.Execute());
    EXPECT_EQ(w.odFile.FileName, QStringLiteral("/data/new.ZFW"));
    // A cancelled dialog keeps the previous FileName.
    EXPECT_FALSE(w.odFile.Execute()) << "cancelled";
    EXPECT_EQ(w.odFile.FileName, QStringLiteral("/data/new.ZFW"));
    // Each Execute call asks the dialog with the same filter, so two calls record it twice.
    EXPECT_EQ(Platform().fileDialog.FiltersAsked,
              (std::vector<QString>(2, QStringLiteral("Firmware files (*.ZFW)|*.ZFW"))));
}

// Every caption in every language is drawn with real glyphs (no empty boxes) and fits its
// control, including the longest texts the operations put into the message panel.
TEST_F(ShellTest, CaptionsAreLegibleInEveryLanguage) {
    TfrmModule& w = Start();
    // Lays the text out on one line and counts glyph index 0, the font's placeholder for a
    // character it cannot draw.
    const auto missingGlyphs = [](const QString& text, const QFont& font) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int missing = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            missing += static_cast<int>(std::ranges::count(run.glyphIndexes(), 0u));
        }
        return missing;
    };
    // Clicking each language button in turn switches every caption, and all checks below are
    // repeated in that language.
    for (QPushButton* language : {w.btnEng, w.btnGB, w.btnBIG5}) {
        language->click();
        SCOPED_TRACE(State().LanguageName);
        const QList<QWidget*> captioned = {
            w.pnMsg,           w.pnSerial,     w.pnVersion,    w.btnScan,
            w.lblExciterDelay, w.lblExciterID, w.chkExciterEn, w.btnSetExciter,
            w.btnSetFactory,   w.btnFile,      w.btnFirmware,  w.btnWriteUser,
            w.btnUserClear,    w.btnUserPIN,   w.btnExit,      w.btnEng};
        for (QWidget* control : captioned) {
            const QString text = control->property("text").toString();
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(missingGlyphs(text, control->font()), 0);
            // The control's preferred size must fit inside the size it has, in both width and
            // height.
            EXPECT_LE(control->sizeHint().width(), control->width());
            EXPECT_LE(control->sizeHint().height(), control->height());
        }
        const QTabBar* tabs = w.pcDefault->tabBar();
        EXPECT_LE(tabs->sizeHint().width(), w.pcDefault->width());
        for (int tab = 0; tab < tabs->count(); ++tab) {
            EXPECT_EQ(missingGlyphs(tabs->tabText(tab), tabs->font()), 0);
        }
        const QFontMetrics metrics(w.pnMsg->font());
        // Leaves the lamp's strip free at both ends of the panel. For example, with a 600-pixel
        // panel and the lamp at x = 560, the strip is 40 pixels and room is 600 - 80 = 520.
        const int room = w.pnMsg->width() - 2 * (w.pnMsg->width() - w.shComm->x());
        for (int row = 0; row < static_cast<int>(Msg::Count); ++row) {
            // " : #16)" is appended to every message, since a two-digit port gives the longest
            // text the panel has to hold.
            const QString text = w.Text(static_cast<Msg>(row)) + QStringLiteral(" : #16)");
            EXPECT_EQ(missingGlyphs(text, w.pnMsg->font()), 0) << text.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(text), room) << text.toStdString();
        }
    }
}

}  // namespace
}  // namespace vm430
