#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "MachineFiles.h"
#include "ProcessUsage.h"
#include "QtFileDialog.h"
#include "SystemSound.h"
#include "Tone.h"
#include "support/BlockingPipe.h"
#include "support/FakePlatform.h"
#include "support/QtPrinters.h"

namespace vm430 {
namespace {

int SignChanges(const std::vector<int16_t>& samples) {
    int changes = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        changes += (samples[i - 1] < 0) != (samples[i] < 0);
    }
    return changes;
}

TEST(Tone, PitchLengthAndSoftEdges) {
    struct Case {
        uint32_t hz, ms;
    };
    for (const Case c : {Case{1000, 300}, Case{300, 300}, Case{2730, 500}, Case{300, 500}}) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz " << c.ms << " ms");
        const std::vector<int16_t> samples = RenderTone(c.hz, c.ms, 48000);
        ASSERT_EQ(samples.size(), 48u * c.ms);
        const int expected = static_cast<int>(2 * c.hz * c.ms / 1000);
        EXPECT_NEAR(SignChanges(samples), expected, 2);
        EXPECT_EQ(samples.front(), 0);
        EXPECT_LE(std::abs(samples.back()), 20);
        const auto loudest = std::ranges::max(samples, {}, [](int16_t s) { return std::abs(s); });
        EXPECT_GT(std::abs(loudest), 10000);
    }
}

TEST(Tone, PitchesTheRateCannotCarryAreSilent) {
    for (const uint32_t hz : {0u, 24000u, 40000u}) {
        const std::vector<int16_t> samples = RenderTone(hz, 10, 48000);
        EXPECT_EQ(samples.size(), 480u);
        EXPECT_TRUE(std::ranges::all_of(samples, [](int16_t s) { return s == 0; })) << hz;
    }
}

// On a machine without sound (CI) the tone is silent; with sound it plays. Either way the
// call takes the tone's length on the clock it was given and prints nothing.
TEST(SystemSound, TakesTheToneLengthAndSaysNothing) {
    VirtualClock clock(0xFFFFFF00u);
    SystemSound sound(clock);
    testing::internal::CaptureStderr();
    sound.Beep(300, 300);
    sound.Beep(1000, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(clock.NowMs(), 0xFFFFFF00u + 300u);
}

// Only a regular file is opened, and at once: a named pipe without a writer, a folder and a
// device are refused without waiting or reading a byte.
TEST(MachineFiles, OpensRegularFilesOnlyAndNeverWaits) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString regular = folder.filePath(QStringLiteral("update.ZFW"));
    {
        QFile file(regular);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("VM430-QA7 and more");
    }
    MachineFiles files;
    const std::unique_ptr<ReadableFile> opened = files.OpenForReading(regular.toStdString());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Length(), 18u);
    uint8_t bytes[32] = {};
    EXPECT_EQ(opened->Read(bytes, sizeof bytes), 18);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 9), "VM430-QA7");

    const QString pipePath = folder.filePath(QStringLiteral("pipe.ZFW"));
    BlockingPipe pipe(pipePath);
    ASSERT_TRUE(pipe.Made());
    for (const QString& path : {pipePath, folder.path(), QStringLiteral("/dev/null"),
                                folder.filePath(QStringLiteral("missing.ZFW"))}) {
        EXPECT_EQ(files.OpenForReading(path.toStdString()), nullptr) << path.toStdString();
    }
    pipe.Finished();
    EXPECT_FALSE(pipe.Rescued()) << "the open waited for a writer";
}

TEST(FileDialogFilter, PairsBecomeDialogFiltersThatIgnoreCase) {
    EXPECT_EQ(ToDialogFilters("Firmware files (*.ZFW)|*.ZFW"),
              QStringList{"Firmware files (*.ZFW) (*.[zZ][fF][wW])"});
    EXPECT_EQ(ToDialogFilters("Images|*.png;*.jp2|All|*"),
              (QStringList{"Images (*.[pP][nN][gG] *.[jJ][pP]2)", "All (*)"}));
    EXPECT_EQ(ToDialogFilters(""), QStringList{});
}

// The dialog shows the description as written and matches names as the toolkit's wildcards do.
TEST(FileDialogFilter, FirmwareFilterMatchesTheExtensionInAnyCase) {
    const QString filter = ToDialogFilters("Firmware files (*.ZFW)|*.ZFW").constFirst();
    const QRegularExpression details(QStringLiteral("^(.*)\\(([^()]*)\\)$"));
    const QRegularExpressionMatch parts = details.match(filter);
    ASSERT_TRUE(parts.hasMatch());
    EXPECT_EQ(parts.captured(1).simplified(), QStringLiteral("Firmware files (*.ZFW)"));
    const QRegularExpression pattern(
        QRegularExpression::wildcardToRegularExpression(parts.captured(2)));
    for (const char* name : {"update.ZFW", "update.zfw", "V1.10.Zfw"}) {
        EXPECT_TRUE(pattern.match(QLatin1String(name)).hasMatch()) << name;
    }
    for (const char* name : {"update.ZFX", "update.zfw.txt", "zfw"}) {
        EXPECT_FALSE(pattern.match(QLatin1String(name)).hasMatch()) << name;
    }
}

// What a soak run holds the tool to: the memory the process holds now (a freed block is gone
// again, so not a peak), in bytes, and its open files.
TEST(ProcessUsage, FollowsMemoryTouchedAndFreedAndFilesOpenedAndClosed) {
    // Larger than the allocator ever serves from its pools, so freeing it returns it at once.
    constexpr size_t kBlock = 64 << 20;
    constexpr uint64_t kSlack = 4 << 20;
    const std::optional<uint64_t> before = ResidentBytes();
    ASSERT_TRUE(before);
    auto block = std::make_unique<std::vector<char>>(kBlock, 1);
    ASSERT_EQ(std::ranges::count(*block, 1), static_cast<std::ptrdiff_t>(kBlock));
    const std::optional<uint64_t> touched = ResidentBytes();
    ASSERT_TRUE(touched);
    EXPECT_GE(*touched, *before + kBlock - kSlack);
    EXPECT_LE(*touched, *before + kBlock + kSlack);
    block.reset();
    EXPECT_LE(ResidentBytes().value_or(0), *touched - kBlock + kSlack);
    EXPECT_GE(PeakResidentBytes().value_or(0), *touched - kSlack) << "the peak stays";

    const std::optional<int> files = OpenFileCount();
    ASSERT_TRUE(files);
    std::FILE* one = std::tmpfile();
    std::FILE* two = std::tmpfile();
    ASSERT_TRUE(one && two);
    EXPECT_EQ(OpenFileCount(), *files + 2);
    std::fclose(one);
    std::fclose(two);
    EXPECT_EQ(OpenFileCount(), files);
}

}  // namespace
}  // namespace vm430
