// vm430-sim as a user runs it: a separate process on a real pseudo-terminal, found by its COM
// number, answering the tool's own link in real time.
#include <QFileInfo>

#include "support/SimulatorProcess.h"

namespace vm430 {
namespace {

TEST_F(SimulatorProcess, RegistersAnswersAndCleansUpOnEitherStopSignal) {
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        Start({"--com", "7", "--sn", "E2E0BEEF"});
        EXPECT_TRUE(QFileInfo(PortLink(7)).isSymLink());

        ASSERT_TRUE(link_.OpenComm(7, "115200,n,8,1"));
        const uint8_t command[2] = {0x91, 0x00};
        ASSERT_TRUE(link_.SendCommand(command, 2));
        EXPECT_EQ(link_.RxCount, 14);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(link_.RxBuf.data() + 4), 8),
                  "E2E0BEEF");
        link_.CloseComm();

        Stop(signal);
        EXPECT_TRUE(output_.contains("host   -> 0E 00 91 00 9F 0D")) << output_.toStdString();
        EXPECT_FALSE(QFileInfo::exists(PortLink(7)) || QFileInfo(PortLink(7)).isSymLink());
        EXPECT_FALSE(link_.OpenComm(7, "115200,n,8,1"));
        output_.clear();
    }
}

TEST_F(SimulatorProcess, RefusesASecondSimulatorOnTheSameNumber) {
    Start({"--com", "8", "--quiet"});
    QProcess second;
    second.start(QStringLiteral(VM430_SIM_PROGRAM), {"--com", "8"});
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_EQ(second.exitCode(), 1);
    // Nothing but the reason: a sanitizer's report on the way out would fail here.
    EXPECT_EQ(second.readAllStandardError().toStdString(),
              "vm430-sim: COM8 is taken in " + PortFolderPath() + "\n");
    EXPECT_TRUE(QFileInfo(PortLink(8)).isSymLink()) << "the first keeps its registration";
}

TEST_F(SimulatorProcess, AHangUpFaultCutsTheLineAndPlugsInANewOne) {
    Start({"--com", "9", "--fault", "hangup:cmd=0x91:times=1"});
    const uint8_t command[2] = {0x91, 0x00};
    ASSERT_TRUE(link_.OpenComm(9, "115200,n,8,1"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link_.SendCommand(command, 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
        << "a dead line ends the transaction by its silence time-out";
    link_.CloseComm();
    ASSERT_TRUE(ReadUntil("plugging in a new one")) << output_.toStdString();
    ASSERT_TRUE(ReadUntil("= /dev/", output_.indexOf("plugging"))) << output_.toStdString();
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
    EXPECT_LT(took, std::chrono::milliseconds(SerialLink::kTransactionLimitMs / 2));
    EXPECT_EQ(link_.RxCount, 0) << "2048 bytes, two wraps";
    const std::string_view received(reinterpret_cast<const char*>(link_.RxBuf.data()),
                                    link_.RxBuf.size());
    EXPECT_NE(received.find("$GPGGA"), std::string_view::npos) << "what came was the stream";
}

}  // namespace
}  // namespace vm430
