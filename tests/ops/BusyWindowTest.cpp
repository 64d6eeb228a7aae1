// The window while an operation runs, in virtual time: it takes no input and drops what came,
// yet keeps its look and its focus.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "support/FirmwareFiles.h"
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

const QString kPath = QStringLiteral("/media/usb/update.ZFW");

class BusyWindowTest : public ModuleFixture {
protected:
    // A window that has scanned the module on COM3 and loaded a firmware file.
    TfrmModule& Ready() {
        TfrmModule& w = Scanned();
        Platform().files.Stored[kPath] = {ZfwFile(CountingImage(3000)), {}};
        Platform().fileDialog.Answers.push_back(kPath);
        w.btnFile->click();
        EXPECT_TRUE(w.btnFirmware->isEnabled());
        MarkLines();
        return w;
    }

    static std::vector<QPushButton*> Buttons(TfrmModule& w) {
        return {w.btnScan, w.btnSetExciter, w.btnSetFactory, w.btnFile, w.btnFirmware,
                w.btnEng,  w.btnGB,         w.btnBIG5,       w.btnExit};
    }

    // What the user does meanwhile: a click on a language button, Enter (which presses Scan
    // Module) and Alt+S (its shortcut), all at once; and the same clicks and keys queued for
    // later delivery, as input that arrives while the window is busy waits in the system.
    static void UserInput(TfrmModule& w) {
        QTest::mouseClick(w.btnGB, Qt::LeftButton);
        QTest::keyClick(&w, Qt::Key_Return);
        QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
        const QPointF centre = QRectF(w.btnBIG5->rect()).center();
        const QPointF global = w.btnBIG5->mapToGlobal(centre);
        QCoreApplication::postEvent(
            w.btnBIG5, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                       Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(
            w.btnBIG5, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                       Qt::NoButton, Qt::NoModifier));
        QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, {}));
        QCoreApplication::postEvent(&w, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, {}));
    }
};

// During a scan, a Set Exciter and a firmware update, clicks and keys start nothing, neither at
// once nor once the operation has ended; the module receives only the operation's commands.
TEST_F(BusyWindowTest, InputDuringAnOperationStartsNothingAndIsNeverReplayed) {
    struct Case {
        const char* name;
        QPushButton* TfrmModule::*button;
        std::vector<uint8_t> commands;  // what the module receives, in order
    };
    const Case cases[] = {
        {"scan", &TfrmModule::btnScan, {0x91, 0x92, 0x10, 0x11, 0x95, 0x95, 0x95, 0x95}},
        {"Set Exciter", &TfrmModule::btnSetExciter, {0x95, 0x95, 0x95, 0x95}},
        // The module restarts into its boot loader at the first firmware-update command.
        {"firmware update", &TfrmModule::btnFirmware, {0x99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = Ready();
        QPushButton* own = w.*c.button;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QPushButton* button : Buttons(w)) {
            spies.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));
        }
        // An operation that the input did start sends no input of its own, so that it ends.
        int inputs = 0;
        bool sending = false;
        Platform().pump.OnCall = [&] {
            if (!sending) {
                sending = true;
                ++inputs;
                UserInput(w);
                sending = false;
            }
        };
        own->click();
        Platform().pump.OnCall = nullptr;
        QCoreApplication::sendPostedEvents();  // what is left is delivered back in the event loop

        EXPECT_GT(inputs, 0);
        for (size_t i = 0; i < spies.size(); ++i) {
            EXPECT_EQ(spies[i]->count(), Buttons(w)[i] == own ? 1 : 0) << i;
        }
        EXPECT_EQ(State().LanguageIndex, English);
        std::vector<uint8_t> commands;
        for (const Received& r : Commands()) {
            commands.push_back(r.command);
        }
        EXPECT_EQ(commands, c.commands);
        EXPECT_TRUE(TakesInput(w));
    }
}

// Busy, the window keeps its look: no control is greyed, the one with the focus keeps it, and
// the lamp blinks.
TEST_F(BusyWindowTest, ControlsKeepTheirLookAndTheFocus) {
    TfrmModule& w = Ready();
    w.btnSetExciter->setFocus();
    ASSERT_EQ(w.focusWidget(), w.btnSetExciter);
    int looks = 0;
    Platform().pump.OnCall = [&] {
        ++looks;
        for (QWidget* control :
             {static_cast<QWidget*>(w.btnScan), static_cast<QWidget*>(w.pnMsg),
              static_cast<QWidget*>(w.chkExciterEn), static_cast<QWidget*>(w.sbExciterDelay)}) {
            EXPECT_TRUE(control->isEnabled());
        }
        EXPECT_EQ(w.focusWidget(), w.btnSetExciter);
    };
    w.btnScan->click();
    Platform().pump.OnCall = nullptr;
    EXPECT_GT(looks, 10);
    EXPECT_EQ(w.focusWidget(), w.btnSetExciter);
}

}  // namespace
}  // namespace vm430
