// Update Firmware in virtual time, with the download library's results scripted: the
// preparation over the serial link, the calls, their waits, the progress and the outcome.
#include <QApplication>
#include <atomic>

#include "BootLoaderClient.h"
#include "FirmwareImage.h"
#include "support/FirmwareFiles.h"
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

using Call = ScriptedDownloadLibrary::Call;
const QString kPath = QStringLiteral("/media/usb/update.ZFW");

class FirmwareDownloadTest : public ModuleFixture {
protected:
    // A window that has scanned the module on COM3 and loaded a file of image bytes.
    TfrmModule& Loaded(const std::vector<uint8_t>& image = CountingImage(3000)) {
        TfrmModule& w = Scanned();
        Platform().files.Stored[kPath] = {ZfwFile(image), {}};
        Platform().fileDialog.Answers.push_back(kPath);
        w.btnFile->click();
        EXPECT_TRUE(w.btnFirmware->isEnabled());
        return w;
    }

    // Presses Update Firmware and records the progress, the texts at each paint, and whether
    // the window took no input with the hourglass at every paint, and the hourglass at every
    // library call. The calls run on a thread of their own, while the window's thread goes on
    // painting; input can reach the window only there.
    void Update(TfrmModule& w) {
        positions_.clear();
        texts_.clear();
        MarkLines();
        clickMs_ = Platform().clock.NowMs();
        tonesBefore_ = Platform().sound.Tones.size();
        const auto connection =
            QObject::connect(w.pbFirmware, &QProgressBar::valueChanged,
                             [this](int value) { positions_.push_back(value); });
        Platform().pump.OnCall = [this, &w] {
            alwaysBusy_ = alwaysBusy_ && !TakesInput(w) && Hourglass();
            if (texts_.empty() || texts_.back() != w.pnMsg->text()) {
                texts_.push_back(w.pnMsg->text());
            }
        };
        Platform().download.OnCall = [this](const Call&) {
            callsBusy_ = callsBusy_ && Hourglass();
        };
        w.pbFirmware->setValue(33);  // so that the first position is seen
        positions_.clear();
        w.btnFirmware->click();
        QObject::disconnect(connection);
        Platform().pump.OnCall = nullptr;
        Platform().download.OnCall = nullptr;
    }

    std::vector<Call::Kind> Kinds() {
        std::vector<Call::Kind> kinds;
        for (const Call& call : Platform().download.Calls) {
            kinds.push_back(call.kind);
        }
        return kinds;
    }

    // Milliseconds from one library call to the next.
    std::vector<uint32_t> Gaps() {
        std::vector<uint32_t> gaps;
        const auto& calls = Platform().download.Calls;
        for (size_t i = 1; i < calls.size(); ++i) {
            gaps.push_back(calls[i].atMs - calls[i - 1].atMs);
        }
        return gaps;
    }

    std::vector<RecordingSound::Tone> NewTones() {
        auto& tones = Platform().sound.Tones;
        return {tones.begin() + static_cast<ptrdiff_t>(tonesBefore_), tones.end()};
    }

    static bool Hourglass() {
        return QApplication::overrideCursor() &&
               QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }

    // The window usable again, the cursor back to normal.
    void ExpectEnded(TfrmModule& w) {
        EXPECT_TRUE(alwaysBusy_);
        EXPECT_TRUE(callsBusy_);
        EXPECT_TRUE(TakesInput(w));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_TRUE(w.btnFirmware->isEnabled());
    }

    std::vector<int> positions_;
    std::vector<QString> texts_;
    uint32_t clickMs_ = 0;
    size_t tonesBefore_ = 0;
    bool alwaysBusy_ = true;
    std::atomic<bool> callsBusy_ = true;  // set on the library's thread
};

const QString kUpdate = QStringLiteral("Update Firmware");

TEST_F(FirmwareDownloadTest, AFirstAttemptThatSucceedsCompletesTheUpdate) {
    const std::vector<uint8_t> image = CountingImage(3000, 1);
    TfrmModule& w = Loaded(image);
    Update(w);

    EXPECT_EQ(positions_, (std::vector<int>{0, 20, 40, 70, 80, 90, 100}));
    EXPECT_EQ(texts_,
              (std::vector<QString>{"", "Firmware file loaded.", kUpdate, kUpdate + "......",
                                    kUpdate + ".......", "VM430 firmware update complete."}));
    EXPECT_EQ(Kinds(),
              (std::vector{Call::Kind::ResetToIsp, Call::Kind::Download, Call::Kind::ResetToAp}));
    const auto& calls = Platform().download.Calls;
    EXPECT_EQ(calls[0].arguments, (std::vector<uint32_t>{0x9506, 0x824D}));
    uint32_t sum = 0;
    for (const uint8_t byte : image) {
        sum += byte;
    }
    EXPECT_EQ(calls[1].arguments, (std::vector<uint32_t>{0, 3000, sum & 0xFFFF}));
    EXPECT_EQ(calls[1].image, w.firmware.FirmwareImage.data());
    // ISP, 200 ms, download; 200 + 200 ms of finishing steps before the application starts.
    EXPECT_EQ(Gaps(), (std::vector<uint32_t>{200, 400}));
    EXPECT_EQ(NewTones(), (std::vector<RecordingSound::Tone>{{2730, 500, calls[2].atMs + 1000}}));
    EXPECT_EQ(w.pnMsg->Background(), kActiveCaption);
    ExpectEnded(w);
}

TEST_F(FirmwareDownloadTest, WithASessionTheModuleIsToldTwiceAndTheSessionEnds) {
    TfrmModule& w = Loaded();
    // A module that refuses stays in its application and so takes both commands; the
    // answers are not examined.
    Module(3).AddFault({sim::Fault::Refusal, 0x99, 0x02});
    // The port must already be free when the five-second wait begins: at the first of its
    // slices, the first pause once both commands have gone and the session's port is closed.
    bool portFreeDuringWait = false;
    bool waitBegun = false;
    Platform().clock.OnSleep = [&](uint32_t) {
        if (!waitBegun && Commands().size() == 2 && !w.session.IsOpen()) {
            waitBegun = true;
            portFreeDuringWait = Platform().ports.Open(3, "115200,n,8,1").port != nullptr;
        }
    };
    Update(w);
    Platform().clock.OnSleep = nullptr;

    const std::vector<Received> sent = Commands();
    ASSERT_EQ(sent.size(), 2u);
    for (const Received& r : sent) {
        EXPECT_EQ(r.command, 0x99);
        EXPECT_EQ(r.sub, 0x02);
        EXPECT_EQ(r.payload, (std::vector<uint8_t>{0x5A, 0xC3, 0x96, 0x3C}));
    }
    EXPECT_NEAR(sent[0].pauseMs, 200, 1);
    EXPECT_NEAR(sent[1].pauseMs, 200, 1);
    EXPECT_TRUE(portFreeDuringWait);
    EXPECT_FALSE(State().SessionReady);
    // The second answer (about 1 ms), the five seconds, the reload and 200 ms.
    const double secondMs = double(sent[1].atNs) / 1e6;
    EXPECT_NEAR(double(Platform().download.Calls[0].atMs), secondMs + 5000 + 200, 3);
    EXPECT_EQ(Platform().files.OpenedAtMs.back() + 200, Platform().download.Calls[0].atMs);

    // Until a new scan, the operations that need a session refuse.
    w.btnSetExciter->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Start Scan Module!"));
    ExpectEnded(w);
}

TEST_F(FirmwareDownloadTest, WithoutASessionTheLibraryIsCalledAtOnce) {
    TfrmModule& w = Loaded();
    State().SessionReady = false;
    const size_t opensBefore = Platform().ports.OpenRequests.size();
    Update(w);
    EXPECT_EQ(Platform().ports.OpenRequests.size(), opensBefore);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(Platform().files.OpenedAtMs.back(), clickMs_);
    EXPECT_EQ(Platform().download.Calls[0].atMs, clickMs_ + 200);
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
}

TEST_F(FirmwareDownloadTest, WithASessionButNoPortTheWaitAndTheEndOfTheSessionStillCome) {
    TfrmModule& w = Loaded();
    State().CommNo = 9;  // nothing there
    Update(w);
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(State().SessionReady);
    EXPECT_EQ(Platform().download.Calls[0].atMs, clickMs_ + 5000 + 200);
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
}

TEST_F(FirmwareDownloadTest, AnIspResetOtherThanOneIsADeviceError) {
    for (const int32_t result : {0, 2}) {
        SCOPED_TRACE(result);
        TfrmModule& w = Loaded();
        Platform().download.IspResults = {result};
        Update(w);
        EXPECT_EQ(Kinds(), std::vector{Call::Kind::ResetToIsp});
        EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 device error."));
        EXPECT_EQ(w.pnMsg->Background(), kActiveCaption);  // red only while it beeps
        EXPECT_EQ(positions_, (std::vector<int>{0, 20}));
        EXPECT_EQ(
            NewTones(),
            (std::vector<RecordingSound::Tone>{{300, 500, Platform().download.Calls[0].atMs}}));
        ExpectEnded(w);
    }
}

TEST_F(FirmwareDownloadTest, ASuccessAtTheThirdAttemptWaitsLongerEachTime) {
    TfrmModule& w = Loaded();
    Platform().download.DownloadResults = {0, 0, 1};
    Update(w);
    EXPECT_EQ(positions_, (std::vector<int>{0, 20, 40, 50, 55, 70, 80, 90, 100}));
    EXPECT_EQ(texts_,
              (std::vector<QString>{"", "Firmware file loaded.", kUpdate, kUpdate + "....",
                                    kUpdate + ".....", kUpdate + "......", kUpdate + ".......",
                                    "VM430 firmware update complete."}));
    EXPECT_EQ(Kinds(),
              (std::vector{Call::Kind::ResetToIsp, Call::Kind::Download, Call::Kind::Download,
                           Call::Kind::Download, Call::Kind::ResetToAp}));
    EXPECT_EQ(Gaps(), (std::vector<uint32_t>{200, 500, 2000, 400}));
    ExpectEnded(w);
}

// The bar stands at 65 after the fourth attempt whatever it returned; a success there goes on
// to the finishing steps.
TEST_F(FirmwareDownloadTest, ASuccessAtTheFourthAttemptPassesThrough65) {
    TfrmModule& w = Loaded();
    Platform().download.DownloadResults = {0, 0, 0, 1};
    Update(w);
    EXPECT_EQ(positions_, (std::vector<int>{0, 20, 40, 50, 55, 60, 65, 70, 80, 90, 100}));
    EXPECT_EQ(Gaps(), (std::vector<uint32_t>{200, 500, 2000, 4000, 400}));
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    ExpectEnded(w);
}

// Four failures leave the module in its boot loader, where pressing again finds it.
TEST_F(FirmwareDownloadTest, FourFailedAttemptsAreADeviceErrorWithoutStartingTheApplication) {
    TfrmModule& w = Loaded();
    Platform().download.DownloadResults = {0, 0, 0, 0};
    Update(w);
    EXPECT_EQ(positions_, (std::vector<int>{0, 20, 40, 50, 55, 60, 65}));
    EXPECT_EQ(texts_.back(), QStringLiteral("VM430 device error."));
    EXPECT_EQ(Kinds(),
              (std::vector{Call::Kind::ResetToIsp, Call::Kind::Download, Call::Kind::Download,
                           Call::Kind::Download, Call::Kind::Download}));
    EXPECT_EQ(Gaps(), (std::vector<uint32_t>{200, 500, 2000, 4000}));
    EXPECT_EQ(w.pbFirmware->value(), 65);
    const auto tones = NewTones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_EQ(tones[0].hz, 300u);
    EXPECT_EQ(tones[0].ms, 500u);
    ExpectEnded(w);

    Platform().download.Calls.clear();
    Update(w);
    EXPECT_EQ(Kinds(),
              (std::vector{Call::Kind::ResetToIsp, Call::Kind::Download, Call::Kind::ResetToAp}));
    EXPECT_EQ(Platform().download.Calls[0].atMs, clickMs_ + 200);
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
}

// Without a session there is no preparation, and the reload is where a missing file shows.
TEST_F(FirmwareDownloadTest, AFileGoneSinceItWasChosenEndsAfterTheReload) {
    TfrmModule& w = Loaded();
    State().SessionReady = false;
    Platform().files.Stored.clear();
    Update(w);
    EXPECT_TRUE(Platform().download.Calls.empty());
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Failed to load firmware."));
    EXPECT_EQ(w.pbFirmware->value(), 20);
    ExpectEnded(w);
}

// The reload reads the file as it is now. Without a session (no preparation to guard), an empty
// image goes out as length 0, sum 0.
TEST_F(FirmwareDownloadTest, TheImageSentIsTheFilesContentAtThatMoment) {
    TfrmModule& w = Loaded(CountingImage(3000));
    const std::vector<uint8_t> newer = CountingImage(2000, 5);
    Platform().files.Stored[kPath] = {ZfwFile(newer), {}};
    Update(w);
    ASSERT_GE(Platform().download.Calls.size(), 2u);
    uint32_t sum = 0;
    for (const uint8_t byte : newer) {
        sum += byte;
    }
    EXPECT_EQ(Platform().download.Calls[1].arguments,
              (std::vector<uint32_t>{0, 2000, sum & 0xFFFF}));

    // The first update ended the session.
    Platform().download.Calls.clear();
    Platform().files.Stored[kPath] = {ZfwFile({}), {}};
    Update(w);
    ASSERT_GE(Platform().download.Calls.size(), 2u);
    EXPECT_EQ(Platform().download.Calls[1].arguments, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(w.firmware.FirmwareImage[0], 0xFF);
}

// With a session, the file is checked as the reload will check it before the module is told to
// restart: one that the reload would refuse, or that holds no image, gets the loader's failure
// and nothing goes to the module. The session stands, so nothing else needs a new scan.
TEST_F(FirmwareDownloadTest, AFileChangedSinceItWasChosenSendsNothingToTheModule) {
    struct Case {
        const char* name;
        std::optional<QByteArray> file;  // nothing: the file is gone
        QColor panel;
    };
    const Case cases[] = {
        {"no magic", ZfwFile(CountingImage(3000), "VM430-QA8"), kAlarmRed},
        {"only the header", ZfwFile({}), kAlarmRed},
        {"gone", std::nullopt, kActiveCaption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = Loaded();
        const LoadedFirmware loaded = w.firmware;
        if (c.file) {
            Platform().files.Stored[kPath] = {*c.file, {}};
        } else {
            Platform().files.Stored.clear();
        }
        const size_t opensBefore = Platform().ports.OpenRequests.size();
        Update(w);

        EXPECT_TRUE(Commands().empty());
        EXPECT_EQ(Platform().ports.OpenRequests.size(), opensBefore);
        EXPECT_TRUE(Platform().download.Calls.empty());
        EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Failed to load firmware."));
        EXPECT_EQ(w.pnMsg->Background(), c.panel);
        EXPECT_EQ(NewTones(), (std::vector<RecordingSound::Tone>{{300, 500, clickMs_}}));
        EXPECT_EQ(positions_, std::vector<int>{0});
        EXPECT_TRUE(State().SessionReady);
        EXPECT_EQ(w.firmware.ImageLength, loaded.ImageLength) << "the loaded image stays";
        EXPECT_EQ(w.firmware.FirmwareImage, loaded.FirmwareImage);
        ExpectEnded(w);
    }
}

TEST_F(FirmwareDownloadTest, TheFullStopsFollowTheTranslatedText) {
    struct LanguageCase {
        void (TfrmModule::*button)();
        const char* update;
    };
    for (const LanguageCase& c : {LanguageCase{&TfrmModule::btnGBClick, "韧体更新"},
                                  LanguageCase{&TfrmModule::btnBIG5Click, "韌體更新"}}) {
        SCOPED_TRACE(c.update);
        TfrmModule& w = Loaded();
        (w.*c.button)();
        Platform().download.DownloadResults = {0, 1};
        Update(w);
        const QString update = QString::fromUtf8(c.update);
        EXPECT_EQ(texts_[2], update);
        EXPECT_EQ(texts_[3], update + "....");
        EXPECT_EQ(texts_[4], update + "......");
        EXPECT_EQ(texts_[5], update + ".......");
    }
}

// The whole road in virtual time: the window, the download library's client and the module's
// boot loader, all in process.
class FirmwareUpdateOnTheSimulator : public FirmwareDownloadTest {
protected:
    TfrmModule& Ready(const std::vector<uint8_t>& image) {
        TfrmModule& w = Loaded(image);
        client_.emplace(Platform().ports, Platform().clock, [] { return 3; });
        Platform().download.PassThrough = &*client_;
        return w;
    }

    std::optional<dfu::BootLoaderClient> client_;
};

TEST_F(FirmwareUpdateOnTheSimulator, TheNextScanShowsTheNewFirmwaresVersion) {
    const std::vector<uint8_t> image = *sim::DemoImage(kMaxImageLength, "VM430-QA7 V2.00");
    TfrmModule& w = Ready(image);
    Update(w);
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    EXPECT_EQ(Module(3).State().image, image);
    EXPECT_TRUE(Module(3).State().imageVerified);

    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #3)"));
    EXPECT_EQ(w.pnVersion->text(), QStringLiteral("VER : VM430-QA7 V2.00"));
}

// Every attempt of the first update meets a block that always arrives damaged: the module
// stays in its boot loader, and the next press finishes the job without a scan.
TEST_F(FirmwareUpdateOnTheSimulator, AFailedUpdateIsFinishedByTheNextPress) {
    const std::vector<uint8_t> image = *sim::DemoImage(5000, "VM430-QA7 V2.01");
    TfrmModule& w = Ready(image);
    sim::FaultRule damaged;
    damaged.fault = sim::Fault::Damage;
    damaged.block = 2;
    Module(3).AddFault(damaged);
    Update(w);
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 device error."));
    EXPECT_EQ(w.pbFirmware->value(), 65);
    EXPECT_EQ(Module(3).ModeAt(Platform().ports.NowNs()), sim::Mode::BootLoader);
    EXPECT_FALSE(Module(3).State().imageVerified);

    Module(3).ClearFaults();
    Platform().download.Calls.clear();
    Update(w);
    EXPECT_EQ(Kinds(),
              (std::vector{Call::Kind::ResetToIsp, Call::Kind::Download, Call::Kind::ResetToAp}));
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    w.btnScan->click();
    EXPECT_EQ(w.pnVersion->text(), QStringLiteral("VER : VM430-QA7 V2.01"));
}

}  // namespace
}  // namespace vm430
