// The real window, off screen, against vm430-sim on a real pseudo-terminal in real time: a scan,
// Set Exciter and Set Factory Default through the real link, port and secure generator, and a
// firmware update through libDFU.
#include <QProcess>
#include <QTemporaryDir>

#include "DfuLibrary.h"
#include "MachineFiles.h"
#include "SystemRandom.h"
#include "TfrmModule.h"
#include "support/BlockingPipe.h"
#include "support/FakePlatform.h"
#include "support/InputProbe.h"
#include "support/QtPrinters.h"
#include "support/SimulatorProcess.h"

namespace vm430 {
namespace {

class OperationsOnARealLine : public SimulatorProcess {
protected:
    // The beeps are recorded on a clock of their own, so they take no real time.
    VirtualClock soundClock_;
    RecordingSound sound_{soundClock_};
    QTemporaryDir folder_;
    FileSettingsStore settings_{folder_.filePath(QStringLiteral("settings.reg")).toStdString()};
    ScriptedFileDialog fileDialog_;
    SystemRandom random_;
    MachineFiles files_;
    DfuLibrary download_;
    AppState state_;

    Platform View() {
        return {clock_, pump_, sound_, settings_, fileDialog_, ports_, random_, files_, download_};
    }

    // The simulator on COM1 with the faults given, a scan, and a packed V2.34 file loaded. The
    // simulator prints the frames it sees only when asked to.
    void ScannedWithFileLoaded(TfrmModule& w, const QStringList& faults, bool frames = false) {
        const QString zfw = folder_.filePath(QStringLiteral("V2.34.ZFW"));
        ASSERT_EQ(QProcess::execute(QStringLiteral(VM430_SIM_PROGRAM),
                                    {"pack", "--version", "VM430-QA7 V2.34", zfw}),
                  0);
        QStringList arguments{"--com", "1", "--restart-ms", "200"};
        if (!frames) {
            arguments << "--quiet";
        }
        for (const QString& fault : faults) {
            arguments << "--fault" << fault;
        }
        Start(arguments);
        ASSERT_TRUE(settings_.WriteInteger("ScanCommNo", 1));
        w.show();
        w.btnScan->click();
        ASSERT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #1)"));

        fileDialog_.Answers.push_back(zfw);
        w.btnFile->click();
        ASSERT_EQ(w.pnMsg->text(), QStringLiteral("Firmware file loaded."));
        EXPECT_EQ(w.firmware.ImageLength, 13312);
    }
};

TEST_F(OperationsOnARealLine, ScanSetExciterAndFactoryDefault) {
    Start({"--com", "11", "--sn", "E2E05678"});
    // The stored port is found first: the scan never reaches the machine's own ports.
    ASSERT_TRUE(settings_.WriteInteger("ScanCommNo", 11));
    TfrmModule w(View(), state_);
    w.show();

    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #11)"));
    EXPECT_EQ(w.pnSerial->text(), QStringLiteral("S/N : E2E05678"));
    EXPECT_EQ(w.pnVersion->text(), QStringLiteral("VER : VM430-QA7 V1.00"));
    EXPECT_EQ(w.pnExciterID->text(), QStringLiteral("1F2C"));
    EXPECT_EQ(w.shComm->Colour(), kLampYellow);
    ASSERT_TRUE(state_.SessionReady);

    w.sbExciterDelay->setValue(0x42);
    w.btnSetExciter->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Set Exciter Ok"));
    EXPECT_TRUE(ReadUntil("host   -> 0E 01 95 09 01")) << output_.toStdString();
    EXPECT_TRUE(output_.contains("host   -> 0E 01 95 06 42")) << output_.toStdString();

    w.btnSetFactory->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Set Factory Default Ok"));
    EXPECT_EQ(w.pnExciterID->text(), QStringLiteral("5678"));
    EXPECT_TRUE(ReadUntil("host   -> 0E 04 99 01 5A C3 96 3C")) << output_.toStdString();

    std::vector<uint32_t> beeps;
    for (const RecordingSound::Tone& tone : sound_.Tones) {
        beeps.push_back(tone.hz);
    }
    EXPECT_EQ(beeps, (std::vector<uint32_t>{1000, 1000, 1000}));
    EXPECT_TRUE(TakesInput(w));
}

// The whole road: a scan, a file packed by the simulator's packer, the update, and a second
// scan that reads the version of the new firmware. The simulator sits on COM1, where the
// library's search starts.
TEST_F(OperationsOnARealLine, FirmwareUpdateAndTheNewVersionAfterTheNextScan) {
    TfrmModule w(View(), state_);
    ScannedWithFileLoaded(w, {});

    w.btnFirmware->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    EXPECT_EQ(w.pbFirmware->value(), 100);
    EXPECT_EQ(sound_.Tones.back().hz, 2730u);
    EXPECT_FALSE(state_.SessionReady);

    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #1)"));
    EXPECT_EQ(w.pnVersion->text(), QStringLiteral("VER : VM430-QA7 V2.34"));
}

// The file loaded, then replaced before Update Firmware: by one of only the header (no image to
// download), then by a named pipe. Each time the window says why at once and the module is
// not sent to its boot loader, so the next scan still finds it running its application.
TEST_F(OperationsOnARealLine, AFileReplacedBeforeTheUpdateSendsNothingToTheModule) {
    TfrmModule w(View(), state_);
    ScannedWithFileLoaded(w, {}, true);
    const char* const lastOfAScan = "host   -> 0E 00 95 09";
    ASSERT_TRUE(ReadUntil(lastOfAScan));
    const qsizetype afterTheScan = output_.indexOf(lastOfAScan) + 1;
    const QString zfw = w.edFile->text();
    const auto replace = [&](const QByteArray& bytes) {
        QFile file(zfw);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    };
    replace(QByteArray("VM430-QA7 V2.34\x01"));
    w.btnFirmware->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Failed to load firmware."));

    ASSERT_TRUE(QFile::remove(zfw));
    BlockingPipe pipe(zfw);
    ASSERT_TRUE(pipe.Made());
    w.btnFirmware->click();
    pipe.Finished();
    EXPECT_FALSE(pipe.Rescued()) << "the update waited for a writer";
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Failed to load firmware."));
    EXPECT_TRUE(state_.SessionReady);

    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #1)"));
    EXPECT_TRUE(ReadUntil(lastOfAScan, afterTheScan));
    EXPECT_FALSE(output_.contains(" 99 02 ")) << output_.toStdString();
}

// An update that a restart or a damaged block cuts short, and a second press without a scan:
// the first outcome is the true one, the second completes, and the module runs the new image.
struct UpdateFault {
    const char* name;
    const char* rule;
    const char* firstOutcome;
};

void PrintTo(const UpdateFault& fault, std::ostream* out) {
    *out << fault.name;
}

class UpdateUnderFaults : public OperationsOnARealLine,
                          public testing::WithParamInterface<UpdateFault> {};

TEST_P(UpdateUnderFaults, TheNextPressCompletesTheUpdate) {
    TfrmModule w(View(), state_);
    ScannedWithFileLoaded(w, {QString::fromLatin1(GetParam().rule)});

    w.btnFirmware->click();
    EXPECT_EQ(w.pnMsg->text(), QString::fromUtf8(GetParam().firstOutcome));
    EXPECT_TRUE(TakesInput(w));

    w.btnFirmware->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("VM430 firmware update complete."));
    EXPECT_EQ(w.pbFirmware->value(), 100);

    w.btnScan->click();
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #1)"));
    EXPECT_EQ(w.pnVersion->text(), QStringLiteral("VER : VM430-QA7 V2.34"));
}

// A block is sent at most nine times in one download, so 40 damaged copies outlast the four
// attempts of the first press and leave four for the second to resend.
INSTANTIATE_TEST_SUITE_P(
    RestartsAndDamage, UpdateUnderFaults,
    testing::Values(UpdateFault{"RestartBeforeTheIspReset", "restart:cmd=0x99:sub=2:times=2",
                                "VM430 firmware update complete."},
                    UpdateFault{"RestartInTheMiddleOfTheDownload", "restart:block=6:times=1",
                                "VM430 firmware update complete."},
                    UpdateFault{"RestartBeforeTheApReset", "restart:boot=start:times=1",
                                "VM430 firmware update complete."},
                    UpdateFault{"DamagedBlock", "damage:block=3:times=40", "VM430 device error."}),
    [](const testing::TestParamInfo<UpdateFault>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vm430
