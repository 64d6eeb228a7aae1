#pragma once

#include <gtest/gtest.h>

#include <QProcess>

#include "PortFolder.h"
#include "QtMessagePump.h"
#include "QtSerialPorts.h"
#include "SerialLink.h"
#include "SteadyClock.h"

namespace vm430 {

// vm430-sim as a separate process on a real pseudo-terminal, in the test program's own port
// folder, with the tool's real link to talk to it.
class SimulatorProcess : public testing::Test {
protected:
    // Starts vm430-sim and waits for the line that names its device.
    void Start(const QStringList& arguments) {
        sim_.setProgram(QStringLiteral(VM430_SIM_PROGRAM));
        sim_.setArguments(arguments);
        // What the simulator says on stderr (its own errors, a sanitizer's report) lands in the
        // test's output instead of a buffer no one reads.
        sim_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A simulator started again in the same test must print its own line.
        const qsizetype from = output_.size();
        sim_.start();
        ASSERT_TRUE(sim_.waitForStarted(5000));
        ASSERT_TRUE(ReadUntil("= /dev/", from)) << output_.toStdString();
    }
    // Collects the simulator's output until it holds text at or after from.
    bool ReadUntil(const char* text, qsizetype from = 0) {
        output_ += sim_.readAllStandardOutput();
        while (output_.indexOf(text, from) < 0 && sim_.waitForReadyRead(5000)) {
            output_ += sim_.readAllStandardOutput();
        }
        return output_.indexOf(text, from) >= 0;
    }
    // A clean stop takes the simulator's COM link out of the port folder for the next test and
    // lets it check itself on the way out (the leak check of a sanitized build); a simulator
    // that failed that check, or ended on its own during the test, fails the test.
    void TearDown() override {
        if (sim_.state() == QProcess::NotRunning) {
            EXPECT_EQ(sim_.exitStatus(), QProcess::NormalExit) << output_.toStdString();
            EXPECT_EQ(sim_.exitCode(), 0) << output_.toStdString();
            return;
        }
        Stop("TERM");
        if (sim_.state() != QProcess::NotRunning) {  // a stop that failed leaves nothing behind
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

}  // namespace vm430
