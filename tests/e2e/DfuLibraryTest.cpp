// libDFU as the tool loads it, against vm430-sim as a separate process on a real
// pseudo-terminal, in real time.
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <optional>
#include <thread>

#include "DFU.h"
#include "FirmwareImage.h"
#include "support/SimulatorProcess.h"

namespace vm430 {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kId = 0x9506;
constexpr uint32_t kKey = 0x824D;

// Set in the environment of a child of this program, which then makes the library's three calls
// before main, with no Qt application, from a plain thread, and exits.
constexpr const char* kPlainThreadChild = "VM430_DFU_PLAIN_THREAD_CHILD";

// An image with nothing of Qt or the simulator in it: the child makes it before they are loaded.
Bytes PlainImage() {
    Bytes image(5000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    return image;
}

// The child's exit code: a bit for each call that failed, 0 when all three succeeded.
int ThreeCallsFromAPlainThread() {
    int failed = 0;
    std::thread caller([&failed] {
        const Bytes image = PlainImage();
        failed |= DFU_Reset_To_ISP(kId, kKey) == 1 ? 0 : 1;
        failed |=
            DFU_Download(image.data(), 0, uint32_t(image.size()), ImageSum(image)) != 0 ? 0 : 2;
        failed |= DFU_Reset_To_AP() == 1 ? 0 : 4;
    });
    caller.join();
    return failed;
}

// Runs while the program loads, before anything of Qt or the test framework is made.
[[maybe_unused]] const bool kChildExited = [] {
    if (std::getenv(kPlainThreadChild) != nullptr) {
        std::exit(ThreeCallsFromAPlainThread());
    }
    return false;
}();

class DfuLibraryTest : public SimulatorProcess {
protected:
    // The module on COM1, which the library searches first when no port is stored.
    void StartModule(const QStringList& faults = {}) {
        QStringList arguments{"--com", "1", "--restart-ms", "200"};
        for (const QString& fault : faults) {
            arguments << "--fault" << fault;
        }
        Start(arguments);
    }
    static int32_t Download(const Bytes& image) {
        return DFU_Download(image.data(), 0, uint32_t(image.size()), ImageSum(image));
    }
    // The version text that the application reports, once it answers; empty if it does not.
    std::string ApplicationVersion(int attempts = 10) {
        const uint8_t command[2] = {0x92, 0x00};
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (link_.OpenComm(1, "115200,n,8,1")) {
                const bool answered = link_.SendCommand(command, 2) && link_.RxCount == 22;
                link_.CloseComm();
                if (answered) {
                    return std::string(reinterpret_cast<const char*>(link_.RxBuf.data() + 4), 16)
                        .c_str();
                }
            }
            QThread::msleep(100);
        }
        return {};
    }
    // How often the simulator printed a line that holds text, once it printed until.
    qsizetype Printed(const char* text, const char* until) {
        EXPECT_TRUE(ReadUntil(until)) << output_.toStdString();
        return output_.count(text);
    }

    struct Child {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // This program again as a child that makes the three calls from a plain thread, with the
    // wire trace as given (none: off).
    static Child RunPlainThreadChild(const std::optional<QString>& trace) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kPlainThreadChild), QStringLiteral("1"));
        environment.remove(QStringLiteral("VM430_TRACE"));
        if (trace) {
            environment.insert(QStringLiteral("VM430_TRACE"), *trace);
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), QStringList{});
        if (!child.waitForFinished(60'000) || child.exitStatus() != QProcess::NormalExit) {
            return {};
        }
        return {child.exitCode(), child.readAllStandardOutput().toStdString(),
                child.readAllStandardError().toStdString()};
    }

    const Bytes image_ = *sim::DemoImage(kMaxImageLength, "VM430-QA7 V1.10");
};

TEST_F(DfuLibraryTest, DownloadsAnImageThatTheApplicationThenReports) {
    StartModule();
    ASSERT_EQ(DFU_Reset_To_ISP(kId, kKey), 1);
    ASSERT_EQ(Download(image_), 1);
    ASSERT_EQ(DFU_Reset_To_AP(), 1);
    EXPECT_EQ(Printed("host   -> B5 04", "host   -> B5 06"), 13) << "each block once";
    EXPECT_EQ(ApplicationVersion(), "VM430-QA7 V1.10");
}

TEST_F(DfuLibraryTest, SendsADamagedBlockAgain) {
    StartModule({"damage:block=3:times=1"});
    ASSERT_EQ(DFU_Reset_To_ISP(kId, kKey), 1);
    ASSERT_EQ(Download(image_), 1);
    ASSERT_EQ(DFU_Reset_To_AP(), 1);
    EXPECT_EQ(Printed("(damaged)", "host   -> B5 06"), 1);
    EXPECT_EQ(Printed("host   -> B5 04 03 00 04", "host   -> B5 06"), 1) << "the good copy";
    EXPECT_EQ(ApplicationVersion(), "VM430-QA7 V1.10");
}

TEST_F(DfuLibraryTest, ARestartInTheMiddleLeavesTheBootLoaderReadyForAnotherTry) {
    StartModule({"restart:block=5:times=1"});
    ASSERT_EQ(DFU_Reset_To_ISP(kId, kKey), 1);
    EXPECT_EQ(Download(image_), 0);
    EXPECT_EQ(Printed("(restart)", "(restart)"), 1);
    EXPECT_EQ(ApplicationVersion(1), "")
        << "the boot loader, which ignores the application's frames";
    ASSERT_EQ(Download(image_), 1) << "the boot loader takes the image again";
    ASSERT_EQ(DFU_Reset_To_AP(), 1);
    EXPECT_EQ(ApplicationVersion(), "VM430-QA7 V1.10");
}

TEST_F(DfuLibraryTest, TheBootLoaderRefusesAnEmptyImage) {
    StartModule();
    ASSERT_EQ(DFU_Reset_To_ISP(kId, kKey), 1);
    const uint8_t none = 0;
    EXPECT_EQ(DFU_Download(&none, 0, 0, 0), 0);
    EXPECT_EQ(Printed("host   -> B5 03", "module <- B5 82"), 1) << output_.toStdString();
    EXPECT_TRUE(output_.contains(" 01 00 03 ")) << "Nak: EmptyImage";
    ASSERT_EQ(DFU_Reset_To_AP(), 1) << "the factory firmware is still there";
    EXPECT_EQ(ApplicationVersion(), "VM430-QA7 V1.00");
}

// A library prints nothing of its own, and a caller without Qt's event loop may call it from
// any thread: here a program with no Qt application at all, as a C or C# caller is.
TEST_F(DfuLibraryTest, WorksFromAPlainThreadWithoutQtAndPrintsNothing) {
    StartModule();
    const Child child = RunPlainThreadChild(std::nullopt);
    EXPECT_EQ(child.exitCode, 0) << "a bit for each call that failed";
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
    EXPECT_EQ(Printed("host   -> B5 04", "host   -> B5 06"), 5) << "each block once";
    EXPECT_EQ(ApplicationVersion(),
              QString::asprintf("VM430-QA7 #%04X", ImageSum(PlainImage())).toStdString());
}

// With the wire trace on standard error, that is all the library writes there: a line for
// each boot frame, under its own name.
TEST_F(DfuLibraryTest, WritesItsWireTraceUnderItsOwnName) {
    StartModule();
    const Child child = RunPlainThreadChild(QStringLiteral("-"));
    EXPECT_EQ(child.exitCode, 0) << "a bit for each call that failed";
    EXPECT_EQ(child.out, "");
    const QStringList lines = QString::fromStdString(child.err).split('\n', Qt::SkipEmptyParts);
    const QRegularExpression traceLine(QStringLiteral("^ *\\d+\\.\\d{3} libDFU COM1 (->|<-) B5 "));
    for (const QString& line : lines) {
        EXPECT_TRUE(traceLine.match(line).hasMatch()) << line.toStdString();
    }
    EXPECT_EQ(lines.filter(QStringLiteral("  Data: block ")).size(), 5);
    EXPECT_EQ(lines.filter(QStringLiteral("  StartApplication")).size(), 1);
}

TEST(SimulatorPack, WritesAFileTheToolCanLoadOrRefusesWithCodeTwo) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString out = folder.filePath("demo.zfw");
    const auto pack = [&](const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VM430_SIM_PROGRAM), QStringList{"pack"} + arguments);
        EXPECT_TRUE(process.waitForFinished(5000));
        return process.exitCode();
    };
    ASSERT_EQ(pack({"--version", "VM430-QA7 V1.23", "--size", "5000", out}), 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::optional<Bytes> image = sim::UnpackZfw(Bytes(bytes.begin(), bytes.end()));
    ASSERT_TRUE(image);
    EXPECT_EQ(*image, sim::DemoImage(5000, "VM430-QA7 V1.23"));

    QFile large(folder.filePath("large.bin"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    large.write(QByteArray(int(kMaxImageLength) + 1, 'x'));
    large.close();
    const QString refused = folder.filePath("refused.zfw");
    EXPECT_EQ(pack({"--size", "0", refused}), 2);
    EXPECT_EQ(pack({"--image", large.fileName(), refused}), 2);
    EXPECT_FALSE(QFile::exists(refused));
}

}  // namespace
}  // namespace vm430
