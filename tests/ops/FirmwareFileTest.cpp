// Choosing and loading a firmware file, in virtual time, with the files held in memory.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>

#include "MachineFiles.h"
#include "support/BlockingPipe.h"
#include "support/FirmwareFiles.h"
#include "support/ModuleFixture.h"

namespace vm430 {
namespace {

// WithFile stores its file under this path and Choose answers the dialog with it by default, so a
// test that passes no answer picks the stored file.
const QString kPath = QStringLiteral("/media/usb/update.ZFW");
const QColor kFlashed = kActiveCaption;  // the panel's colour once a flash is over

class FirmwareFileTest : public ModuleFixture {
protected:
    // A window after a scan, with file as the only file there is.
    TfrmModule& WithFile(const QByteArray& bytes, std::optional<int64_t> failAt = {}) {
        TfrmModule& w = Start();
        // This marks the scan as done. Without it the button gives the scan prompt and opens no
        // dialog, as BeforeAScanNoDialogOpens shows.
        State().SessionReady = true;
        // failAt goes with the bytes into the fake file table. The case that sets it to 5000 on a
        // full-size file expects the load to fail.
        Platform().files.Stored[kPath] = {bytes, failAt};
        return w;
    }

    // The answer is queued before the click because the fake dialog hands out queued answers. An
    // empty answer stands for a cancelled dialog.
    TfrmModule& Choose(TfrmModule& w, const QString& answer = kPath) {
        Platform().fileDialog.Answers.push_back(answer);
        w.btnFile->click();
        return w;
    }

    // This requires from to be no larger than the image. An image whose expected prefix is empty
    // must be FF throughout.
    static bool AllFF(const LoadedFirmware& f, size_t from) {
        return std::all_of(f.FirmwareImage.begin() + static_cast<ptrdiff_t>(from),
                           f.FirmwareImage.end(), [](uint8_t b) { return b == 0xFF; });
    }

    // The sum runs in unsigned int and is then cut to 16 bits, keeping only the value modulo
    // 65536.
    static uint16_t Sum(const std::vector<uint8_t>& image) {
        return static_cast<uint16_t>(std::accumulate(image.begin(), image.end(), 0u));
    }
};

// What a load leaves: the text, the panel's colour, the beeps, the update button, the image.
struct LoadCase {
    const char* name;
    QByteArray file;
    // This is empty for every case read in full.
    std::optional<int64_t> failAt;
    const char* text;
    QColor panel;
    // These are compared with their atMs set to 0, so only pitch and length count.
    std::vector<RecordingSound::Tone> tones;
    // This says whether btnFirmware ends up enabled.
    bool enabled;
    std::vector<uint8_t> image;  // what the image must hold from its start; FF behind it
};

TEST_F(FirmwareFileTest, LoadsWhatTheFileHoldsAndFailsWithTheRightSignal) {
    const std::vector<uint8_t> full = CountingImage(kMaxImageLength, 3);
    std::vector<uint8_t> longer = full;
    // This adds 5000 bytes of 0x5A past the largest image. The case built from it expects them
    // dropped, leaving full.
    longer.resize(kMaxImageLength + 5000, 0x5A);
    const std::vector<uint8_t> thousand = CountingImage(1000, 9);
    // The first two fields are hz and ms. The third is atMs, which the loop zeroes before
    // comparing.
    const RecordingSound::Tone alarm{300, 500, 0};
    // A 16-byte file that is only a header, or a shorter file that still holds the magic, loads an
    // empty image. Fewer bytes than the magic, or the magic in another case, fail with the alarm.
    // The lower-case case still expects its image to have been read.
    const LoadCase cases[] = {
        {"exactly the header",
         "VM430-QA7\x01\x02\x03\x04\x05\x06\x07",
         {},
         "Firmware file loaded.",
         kFlashed,
         {},
         true,
         {}},
        {"shorter than a header, with the magic",
         "VM430-QA7",
         {},
         "Firmware file loaded.",
         kFlashed,
         {},
         true,
         {}},
        {"the largest image", ZfwFile(full), {}, "Firmware file loaded.", kFlashed, {}, true, full},
        {"a longer file is cut",
         ZfwFile(longer),
         {},
         "Firmware file loaded.",
         kFlashed,
         {},
         true,
         full},
        {"1,000 bytes",
         ZfwFile(thousand),
         {},
         "Firmware file loaded.",
         kFlashed,
         {},
         true,
         thousand},
        {"magic in lower case",
         ZfwFile(thousand, "vm430-qa7"),
         {},
         "Failed to load firmware.",
         kAlarmRed,
         {alarm},
         false,
         thousand},
        {"too short for the magic",
         "VM430",
         {},
         "Failed to load firmware.",
         kAlarmRed,
         {alarm},
         false,
         {}},
        {"a read fails in the middle",
         ZfwFile(full),
         5000,
         "Failed to load firmware.",
         kFlashed,
         {alarm},
         false,
         {}},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmModule& w = Choose(WithFile(c.file, c.failAt));
        EXPECT_EQ(w.pnMsg->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(w.pnMsg->Background(), c.panel);
        // This is a copy, so the recorded tones are left as they are while their times are
        // cleared.
        std::vector<RecordingSound::Tone> tones = Platform().sound.Tones;
        for (auto& tone : tones) {
            tone.atMs = 0;
        }
        EXPECT_EQ(tones, c.tones);
        EXPECT_EQ(w.btnFirmware->isEnabled(), c.enabled);
        // The chosen path is shown whether the load succeeds or not.
        EXPECT_EQ(w.edFile->text(), kPath);
        EXPECT_TRUE(TakesInput(w));
        EXPECT_EQ(w.firmware.ImageLength, c.image.size());
        EXPECT_EQ(w.firmware.ImageChecksum, Sum(c.image));
        // When the expected image is empty this check passes trivially, and AllFF covers the whole
        // buffer.
        EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), w.firmware.FirmwareImage.begin()));
        EXPECT_TRUE(AllFF(w.firmware, c.image.size()));
        // However large the file, no more than the header and the largest image is read.
        EXPECT_LE(Platform().files.BytesRead, int64_t{16 + kMaxImageLength});
    }
}

// Known bytes: a body of zeros descrambles to the key, byte 8 again to key byte 0.
TEST_F(FirmwareFileTest, DescramblesWithTheKeyFromImageByteZero) {
    // The 16-character version string is taken as the whole header, so the image is the 16 zero
    // bytes behind it.
    TfrmModule& w = Choose(WithFile(QByteArray("VM430-QA7-v2.0.0") + QByteArray(16, '\0')));
    const std::vector<uint8_t> key = {0x3C, 0xA1, 0x07, 0xE5, 0x92, 0x4D, 0xB8, 0x16};
    EXPECT_TRUE(std::equal(key.begin(), key.end(), w.firmware.FirmwareImage.begin()));
    EXPECT_TRUE(std::equal(key.begin(), key.end(), w.firmware.FirmwareImage.begin() + 8));
    // Only the body counts toward the length, not the header.
    EXPECT_EQ(w.firmware.ImageLength, 16);
    // 886 is the sum of the eight key bytes, and 2 × 886 = 1772 = 0x06EC fits 16 bits without
    // wrapping.
    EXPECT_EQ(w.firmware.ImageChecksum, 0x06EC);  // twice 886
}

TEST_F(FirmwareFileTest, AnImageOfFFSumsTo0xCC00) {
    // This is a full-length body of 0xFF bytes.
    TfrmModule& w = Choose(WithFile(ZfwFile(std::vector<uint8_t>(kMaxImageLength, 0xFF))));
    EXPECT_EQ(w.firmware.ImageLength, 13312);
    // 13312 × 255 = 3394560. Taking away 51 × 65536 leaves 52224, which is 0xCC00.
    EXPECT_EQ(w.firmware.ImageChecksum, 0xCC00);
}

TEST_F(FirmwareFileTest, BlankOrMissingPathsFlashRed) {
    struct PathCase {
        const char* name;
        QString answer;
        const char* text;
        // This is how many opens the fake file table records.
        size_t opened;
    };
    const PathCase cases[] = {
        {"blanks and control characters only", QStringLiteral(" \t \x01 "),
         "Please select firmware file!", 0},
        {"no such file", QStringLiteral("/media/usb/gone.ZFW"), "Failed to load firmware.", 1},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        // kPath holds a valid file, but neither answer names it.
        TfrmModule& w = WithFile(ZfwFile(CountingImage(100)));
        std::vector<QColor> painted;
        // The pump calls this on each pass, so painted records the panel's colour at every pump
        // during the failure.
        Platform().pump.OnCall = [&] { painted.push_back(w.pnMsg->Background()); };
        Choose(w, c.answer);
        EXPECT_EQ(w.pnMsg->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(Platform().files.Opened.size(), c.opened);
        // Red while the low beep sounds, the panel's own colour again afterwards.
        EXPECT_EQ(painted, (std::vector<QColor>{kAlarmRed, kAlarmRed}));
        EXPECT_EQ(w.pnMsg->Background(), kActiveCaption);
        // This is an ASSERT so that Tones[0] below is only read when one tone exists.
        ASSERT_EQ(Platform().sound.Tones.size(), 1u);
        EXPECT_EQ(Platform().sound.Tones[0].hz, 300u);
        EXPECT_EQ(Platform().sound.Tones[0].ms, 500u);
        EXPECT_FALSE(w.btnFirmware->isEnabled());
        EXPECT_TRUE(TakesInput(w));
    }
}

// A named pipe chosen as the firmware file, with the machine's own files: the load fails at
// once, as a file that cannot be opened does, instead of waiting for something to write to it.
TEST_F(FirmwareFileTest, APipeFailsTheLoadAtOnce) {
    // Start gives the fixture's fake platform. The window built below replaces only its file
    // access with MachineFiles, so the pipe is opened on the real file system.
    Start();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.ZFW"));
    BlockingPipe pipe(path);
    ASSERT_TRUE(pipe.Made());
    MachineFiles machineFiles;
    FakePlatform& p = Platform();
    // This state is the window's own. The fixture's State() is not the one this window uses.
    AppState state;
    TfrmModule w({p.clock, p.pump, p.sound, p.settings, p.fileDialog, p.ports, p.random,
                  machineFiles, p.download},
                 state);
    w.show();
    state.SessionReady = true;
    std::vector<QColor> painted;
    p.pump.OnCall = [&] { painted.push_back(w.pnMsg->Background()); };
    p.fileDialog.Answers.push_back(path);
    w.btnFile->click();
    // The callback is cleared so the pump no longer refers to painted and w once they go out of
    // scope.
    p.pump.OnCall = nullptr;
    // The pipe is told the load is over before it is asked whether it had to step in.
    pipe.Finished();

    EXPECT_FALSE(pipe.Rescued()) << "the load waited for a writer";
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Failed to load firmware."));
    EXPECT_EQ(painted, (std::vector<QColor>{kAlarmRed, kAlarmRed}));
    EXPECT_EQ(w.pnMsg->Background(), kActiveCaption);
    ASSERT_EQ(p.sound.Tones.size(), 1u);
    EXPECT_EQ(p.sound.Tones[0], (RecordingSound::Tone{300, 500, 0}));
    EXPECT_FALSE(w.btnFirmware->isEnabled());
    EXPECT_TRUE(TakesInput(w));
}

// This uses another magic, VM430-QA8, than the other tests.
TEST_F(FirmwareFileTest, TheWindowTakesNoInputWhileTheLoaderRuns) {
    TfrmModule& w = WithFile(ZfwFile(CountingImage(100), "VM430-QA8"));
    std::vector<bool> takesInput;
    Platform().pump.OnCall = [&] { takesInput.push_back(TakesInput(w)); };
    Choose(w);
    Platform().pump.OnCall = nullptr;
    // Exactly one pump ran during the load, and at that moment the window took no input.
    EXPECT_EQ(takesInput, std::vector<bool>{false});
    EXPECT_TRUE(TakesInput(w));
}

TEST_F(FirmwareFileTest, BeforeAScanNoDialogOpens) {
    TfrmModule& w = Start();
    // This is an arbitrary colour, set so that any repaint would show.
    w.pnMsg->SetBackground(QColor(1, 2, 3));
    Choose(w);
    EXPECT_TRUE(Platform().fileDialog.FiltersAsked.empty());
    EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Start Scan Module!"));
    EXPECT_EQ(w.shComm->Colour(), kLampRed);
    EXPECT_EQ(w.pnMsg->Background(), QColor(1, 2, 3));
    ASSERT_EQ(Platform().sound.Tones.size(), 1u);
    // This prompt tone is 300 ms long, where the load alarm is 500 ms.
    EXPECT_EQ(Platform().sound.Tones[0], (RecordingSound::Tone{300, 300, 0}));
    EXPECT_TRUE(w.edFile->text().isEmpty());
}

TEST_F(FirmwareFileTest, CancellingAfterALoadKeepsThePathAndDisablesTheUpdate) {
    TfrmModule& w = Choose(WithFile(ZfwFile(CountingImage(100))));
    ASSERT_TRUE(w.btnFirmware->isEnabled());
    EXPECT_EQ(Platform().fileDialog.FiltersAsked,
              std::vector<QString>{QStringLiteral("Firmware files (*.ZFW)|*.ZFW")});
    // The progress is set to 100 so that the cancel can be seen resetting it to 0.
    w.pbFirmware->setValue(100);
    Choose(w, QString());
    EXPECT_FALSE(w.btnFirmware->isEnabled());
    EXPECT_EQ(w.pbFirmware->value(), 0);
    EXPECT_EQ(w.edFile->text(), kPath);
    // The cancelled choice opened nothing, leaving only the first load's open.
    EXPECT_EQ(Platform().files.Opened.size(), 1u);
}

}  // namespace
}  // namespace vm430
