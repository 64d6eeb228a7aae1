// vm430-sim as a user runs it: a separate process on a real pseudo-terminal, found by its COM
// number, answering the tool's own link in real time.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "ZfwFormat.h"
#include "support/SimulatorProcess.h"

namespace vm430 {
namespace {

// Runs the whole life of a simulator twice on COM7, stopped once by SIGINT and once by SIGTERM, so
// the second pass registers the same number again after the first pass's cleanup.
TEST_F(SimulatorProcess, RegistersAnswersAndCleansUpOnEitherStopSignal) {
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        Start({"--com", "7", "--sn", "E2E0BEEF"});
        // Registration is checked as a symbolic link at PortLink(7), before any attempt to open
        // it.
        EXPECT_TRUE(QFileInfo(PortLink(7)).isSymLink());

        // The tool's link finds the port by its COM number alone, as a user would give it.
        ASSERT_TRUE(link_.OpenComm(7, "115200,n,8,1"));
        const uint8_t command[2] = {0x91, 0x00};
        ASSERT_TRUE(link_.SendCommand(command, 2));
        // The 14-byte answer to 0x91 carries the --sn value as eight characters from RxBuf[4] on,
        // so the E2E0BEEF given at start comes back here.
        EXPECT_EQ(link_.RxCount, 14);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(link_.RxBuf.data() + 4), 8),
                  "E2E0BEEF");
        link_.CloseComm();

        Stop(signal);
        // The simulator logs each host frame in hex, and this line holds the two command bytes as
        // the link framed them, so it shows what the link actually put on the line.
        EXPECT_TRUE(output_.contains("host   -> 0E 00 91 00 9F 0D")) << output_.toStdString();
        // QFileInfo::exists follows the link and is false for a dangling one, so isSymLink is
        // asked as well; only when both are false is the link itself gone.
        EXPECT_FALSE(QFileInfo::exists(PortLink(7)) || QFileInfo(PortLink(7)).isSymLink());
        // With the link gone the number leads nowhere, so the open must fail.
        EXPECT_FALSE(link_.OpenComm(7, "115200,n,8,1"));
        // Without clearing, the second pass's log check could pass on the first pass's text.
        output_.clear();
    }
}

TEST_F(SimulatorProcess, RefusesASecondSimulatorOnTheSameNumber) {
    Start({"--com", "8", "--quiet"});
    QProcess second;
    // Started by hand rather than through the fixture, so that its exit code and standard error
    // can be read here.
    second.start(QStringLiteral(VM430_SIM_PROGRAM), {"--com", "8"});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 1);
    // Nothing but the reason: a sanitizer's report on the way out would fail here.
    EXPECT_EQ(second.readAllStandardError().toStdString(),
              "vm430-sim: COM8 is taken in " + PortFolderPath() + "\n");
    // A refused second run must neither delete nor replace the link of the simulator that holds
    // the number.
    EXPECT_TRUE(QFileInfo(PortLink(8)).isSymLink()) << "the first keeps its registration";
}

TEST_F(SimulatorProcess, AHangUpFaultCutsTheLineAndPlugsInANewOne) {
    // The fault hangs up the line at the first 0x91 only (times=1), so the retry further down gets
    // a normal answer.
    Start({"--com", "9", "--fault", "hangup:cmd=0x91:times=1"});
    const uint8_t command[2] = {0x91, 0x00};
    ASSERT_TRUE(link_.OpenComm(9, "115200,n,8,1"));
    const auto start = std::chrono::steady_clock::now();
    // The send fails on the hung-up line, and the clock check requires it to give up within 2 s.
    EXPECT_FALSE(link_.SendCommand(command, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << "a dead line ends the transaction by its silence time-out";
    // The port is closed before the new line is looked up, so the reopen goes through the link
    // afresh.
    link_.CloseComm();
    ASSERT_TRUE(ReadUntil("plugging in a new one")) << output_.toStdString();
    // Searches from the 'plugging' message onward, so only a device line printed after the hang-up
    // counts, not the one printed at start-up.
    ASSERT_TRUE(ReadUntil("= /dev/", output_.indexOf("plugging"))) << output_.toStdString();
    // The same COM number now leads to the new pseudo-terminal.
    ASSERT_TRUE(link_.OpenComm(9, "115200,n,8,1"));
    EXPECT_TRUE(link_.SendCommand(command, 2));
    EXPECT_EQ(link_.RxCount, 14);
}

// A stream at the line's full speed fills RxBuf twice long before the time limit comes.
TEST_F(SimulatorProcess, AStreamingDeviceEndsTheTransactionOnceRxBufHasWrappedTwice) {
    Start({"--com", "10", "--quiet", "--fault", "stream"});
    ASSERT_TRUE(link_.OpenComm(10, "115200,n,8,1"));
    const uint8_t command[2] = {0x91, 0x00};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link_.SendCommand(command, 2));
    const auto took = std::chrono::steady_clock::now() - start;
    // Ending in under half the transaction limit shows that the buffer's wraps, not the time
    // limit, ended the send.
    EXPECT_LT(took, std::chrono::milliseconds(SerialLink::kTransactionLimitMs / 2));
    EXPECT_EQ(link_.RxCount, 0) << "2048 bytes, two wraps";
    // RxCount is 0, so the whole buffer is searched rather than its first RxCount bytes.
    const std::string_view received(reinterpret_cast<const char*>(link_.RxBuf.data()),
                                    link_.RxBuf.size());
    // Finding the stream's text shows that the wraps were made by the stream's own bytes.
    EXPECT_NE(received.find("$GPGGA"), std::string_view::npos) << "what came was the stream";
}

// Without XDG_RUNTIME_DIR the port folder is in /tmp, where an empty folder would stay behind:
// a simulator removes the folder it made, but not while another one has a link there.
TEST_F(SimulatorProcess, RemovesThePortFolderItMadeOnceNoLinkIsLeft) {
    const QString folder = QString::fromStdString(PortFolderPath());
    // Starts with no folder, so the first simulator is the one that makes it; rmdir removes only
    // an empty folder, so a link left by another run makes the next assertion fail.
    QDir().rmdir(folder);
    ASSERT_FALSE(QFileInfo::exists(folder));
    Start({"--com", "11", "--quiet"});
    QProcess second;
    // Its standard error goes straight to the test's, while its standard output is read here.
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(QStringLiteral(VM430_SIM_PROGRAM), {"--com", "12", "--quiet"});
    QByteArray printed;
    // Reads until the '= /dev/' line shows that COM12 is registered, giving up after 5 s with no
    // output.
    while (!printed.contains("= /dev/") && second.waitForReadyRead(5000)) {
        printed += second.readAllStandardOutput();
    }
    ASSERT_TRUE(printed.contains("= /dev/")) << printed.toStdString();

    // Stops the simulator that made the folder while COM12 still has a link in it.
    Stop("TERM");
    EXPECT_TRUE(QFileInfo(PortLink(12)).isSymLink()) << "the folder stays with COM12 in it";
    // terminate sends SIGTERM, after which the simulator must exit with 0.
    second.terminate();
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QDir(folder).isEmpty()) << "the second did not make the folder: it stays";

    // rmdir succeeds only on an empty folder, so this also confirms that nothing was left, and it
    // clears the way for a last run that makes the folder anew.
    ASSERT_TRUE(QDir().rmdir(folder));
    Start({"--com", "11", "--quiet"});
    Stop("TERM");
    // A lone simulator that made the folder removes it when it stops.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "made, and left empty";
}

// What the packer refuses, and how it says so: none of it may hang, crash or write a file.
TEST(SimulatorPack, RefusesBadInputsWithAReasonAndItsExitCode) {
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString oversize = folder.filePath(QStringLiteral("oversize.bin"));
    const QString empty = folder.filePath(QStringLiteral("empty.bin"));
    const QString missing = folder.filePath(QStringLiteral("missing.bin"));
    QFile large(oversize);
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    // One byte over the largest image the tool loads.
    large.write(QByteArray(qsizetype(kMaxImageLength) + 1, 'x'));
    large.close();
    QFile none(empty);
    ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    none.close();
    const QString out = folder.filePath(QStringLiteral("out.zfw"));
    // Appended to both size complaints, the too-large one and the empty one.
    const QString loads = QStringLiteral("; the tool loads 1 to 13312 bytes");
    struct Case {
        QStringList arguments;
        int exitCode;
        QString firstLine;  // stderr's, or stdout's for --help
    };
    // Each case gives the arguments after 'pack', the expected exit code and the first line
    // expected.
    const Case cases[] = {
        {{"--image", "/dev/zero", out}, 2, "vm430-sim pack: /dev/zero is not a regular file"},
        {{"--image", folder.path(), out},
         2,
         "vm430-sim pack: " + folder.path() + " is not a regular file"},
        {{"--image", missing, out},
         2,
         "vm430-sim pack: cannot read " + missing + ": No such file or directory"},
        {{"--image", oversize, out},
         2,
         "vm430-sim pack: " + oversize + " holds more than 13312 bytes" + loads},
        {{"--image", empty, out}, 2, "vm430-sim pack: " + empty + " is empty" + loads},
        {{out, "--bogus"}, 2, "vm430-sim pack: unknown option: --bogus"},
        {{"--version", "VM430-QA7 V1.10-long", out},
         2,
         "vm430-sim pack: --version is longer than 16"},
        {{"--help"}, 0, "usage: vm430-sim --com N [options]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess pack;
        // 'pack' selects the packer in the same program, and each case runs in a fresh process.
        pack.start(QStringLiteral(VM430_SIM_PROGRAM), QStringList{"pack"} + c.arguments);
        ASSERT_TRUE(pack.waitForFinished(5000)) << "the packer still runs after 5 s";
        // A normal exit rules out a crash by signal, for which exitCode would mean nothing.
        EXPECT_EQ(pack.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(pack.exitCode(), c.exitCode);
        // --help is the only case with exit 0 and prints to standard output; every other case
        // prints its reason to standard error.
        const QString printed = QString::fromLocal8Bit(
            c.exitCode == 0 ? pack.readAllStandardOutput() : pack.readAllStandardError());
        // Only the first line is compared, so further usage text may follow.
        EXPECT_EQ(printed.section(u'\n', 0, 0), c.firstLine);
        if (c.exitCode == 0) {
            EXPECT_TRUE(pack.readAllStandardError().isEmpty());
        }
        // Every case uses the same out path, so a case that wrote a file would also fail all later
        // ones.
        EXPECT_FALSE(QFile::exists(out));
    }
}

}  // namespace
}  // namespace vm430
