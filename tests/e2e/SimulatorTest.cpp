// vm430-sim as a user runs it: a separate process on a real pseudo-terminal, found by its COM
// number, answering the tool's own link in real time.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "PortFolder.h"
#include "QtSerialPorts.h"
#include "SerialLink.h"

namespace vm430 {
namespace {

class SimulatorProcess : public testing::Test {
protected:
    // Starts vm430-sim and waits for the line that names its device.
    void Start(const QStringList& arguments) {
        sim_.setProgram(QStringLiteral(VM430_SIM_PROGRAM));
        sim_.setArguments(arguments);
        sim_.start();
        ASSERT_TRUE(sim_.waitForStarted(5000));
        ASSERT_TRUE(ReadUntil("= /dev/")) << output_.toStdString();
    }
    // Collects the simulator's output until it holds text at or after from.
    bool ReadUntil(const char* text, qsizetype from = 0) {
        output_ += sim_.readAllStandardOutput();
        while (output_.indexOf(text, from) < 0 && sim_.waitForReadyRead(5000)) {
            output_ += sim_.readAllStandardOutput();
        }
        return output_.indexOf(text, from) >= 0;
    }
    void TearDown() override {
        if (sim_.state() != QProcess::NotRunning) {
            sim_.kill();
            sim_.waitForFinished(5000);
        }
    }
    // Stops the simulator with a signal, as Ctrl+C or a service manager would.
    void Stop(const char* signal) {
        const QString command = QStringLiteral("kill -%1 %2")
                                    .arg(QLatin1String(signal), QString::number(sim_.processId()));
        ASSERT_EQ(QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), command}), 0);
        ASSERT_TRUE(sim_.waitForFinished(5000));
        EXPECT_EQ(sim_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim_.exitCode(), 0);
        output_ += sim_.readAllStandardOutput();
    }
    static QString PortLink(int com) {
        return QString::fromStdString(PortFolderPath()) + QStringLiteral("/COM%1").arg(com);
    }

    QProcess sim_;
    QByteArray output_;
    SteadyClock clock_;
    QtMessagePump pump_;
    QtSerialPorts ports_{clock_};
    SerialLink link_{ports_, clock_, pump_};
};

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
    EXPECT_TRUE(second.readAllStandardError().contains("COM8 is taken"));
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

TEST_F(SimulatorProcess, AStreamingDeviceHoldsATransactionForThreeSecondsAtMost) {
    Start({"--com", "10", "--quiet", "--fault", "stream"});
    ASSERT_TRUE(link_.OpenComm(10, "115200,n,8,1"));
    const uint8_t command[2] = {0x91, 0x00};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(link_.SendCommand(command, 2));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(2900)) << "the stream kept it open";
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    const std::string_view received(reinterpret_cast<const char*>(link_.RxBuf.data()),
                                    link_.RxBuf.size());
    EXPECT_NE(received.find("$GPGGA"), std::string_view::npos) << "what came was the stream";
}

}  // namespace
}  // namespace vm430
