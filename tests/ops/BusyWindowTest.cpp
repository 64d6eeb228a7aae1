// The window while an operation runs, in virtual time: it takes no input and drops what came,
// yet keeps its look and its focus.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// Every wait of a second or more in an update (5 s before the reload, 1 + 1 s and 2 + 2 s
// before the third and fourth attempts, 1 s after the application's start) serves the window
// every 20 ms; only the shorter pauses and the closing beep block it, for at most 500 ms. The
// update takes as long as before.
TEST_F(BusyWindowTest, TheWindowProcessesItsEventsThroughEveryLongWait) {
    TfrmModule& w = Ready();
    Platform().download.DownloadResults = {0, 0, 0, 1};
    std::vector<uint32_t> servedAt;
    Platform().pump.OnCall = [&] { servedAt.push_back(Platform().clock.NowMs()); };
    const uint32_t clickedAt = Platform().clock.NowMs();
    w.btnFirmware->click();
    Platform().pump.OnCall = nullptr;
    const uint32_t endedAt = Platform().clock.NowMs();

    ASSERT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    uint32_t longest = 0;
    uint32_t last = clickedAt;
    for (const uint32_t at : servedAt) {
        longest = std::max(longest, at - last);
        last = at;
    }
    EXPECT_LE(longest, 500u);
    EXPECT_LE(endedAt - last, 500u);
    const auto& calls = Platform().download.Calls;
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[3].atMs - calls[2].atMs, 2000u);
    EXPECT_EQ(calls[4].atMs - calls[3].atMs, 4000u);
    EXPECT_EQ(endedAt - calls[5].atMs, 1000u + 500u) << "the application's start, the beep";
}

// A library call that takes 3 s runs off the window's thread, which processes its events while
// it runs: the scripted call does not return before it has seen that happen, or before 5 s of
// real time when it never does.
TEST_F(BusyWindowTest, ASlowLibraryCallLeavesTheWindowProcessingItsEvents) {
    using Call = ScriptedDownloadLibrary::Call;
    TfrmModule& w = Ready();
    State().SessionReady = false;  // straight to the library
    std::mutex mutex;
    std::condition_variable served;
    bool running = false;
    bool servedWhileRunning = false;
    std::thread::id callThread;
    Platform().pump.OnCall = [&] {
        const std::lock_guard lock(mutex);
        if (running) {
            servedWhileRunning = true;
            served.notify_all();
        }
    };
    Platform().download.OnCall = [&](const Call& call) {
        if (call.kind != Call::Kind::Download) {
            return;
        }
        callThread = std::this_thread::get_id();
        {
            const std::lock_guard lock(mutex);
            running = true;
        }
        Platform().clock.Sleep(3000);
        std::unique_lock lock(mutex);
        served.wait_for(lock, std::chrono::seconds(5), [&] { return servedWhileRunning; });
        running = false;
    };
    w.btnFirmware->click();
    Platform().pump.OnCall = nullptr;
    Platform().download.OnCall = nullptr;

    EXPECT_TRUE(servedWhileRunning);
    EXPECT_NE(callThread, std::this_thread::get_id());
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    const auto& calls = Platform().download.Calls;
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].atMs - calls[1].atMs, 3000u + 400u) << "the call, the finishing steps";
    EXPECT_TRUE(TakesInput(w));
}

}  // namespace
}  // namespace vm430
