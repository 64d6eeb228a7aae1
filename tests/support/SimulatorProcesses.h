#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace vm430 {

// vm430-sim processes, each serving a simulated module on a COM number of the test's own port
// folder, and what each has printed (its frames among it). Every one is stopped with the set.
class SimulatorProcesses {
public:
    SimulatorProcesses() = default;
    ~SimulatorProcesses() {
        for (Simulator& sim : sims_) {
            End(*sim.process);
        }
    }
    SimulatorProcesses(const SimulatorProcesses&) = delete;
    SimulatorProcesses& operator=(const SimulatorProcesses&) = delete;

    // A simulated module on COMn, with vm430-sim's options.
    void Start(int com, const QStringList& arguments = {}) {
        Launch(com, QStringLiteral(VM430_SIM_PROGRAM),
               QStringList{QStringLiteral("--com"), QString::number(com)} + arguments);
    }

    // Starts program (vm430-sim, or a shell that runs it) and waits for the line that names the
    // device it serves.
    void Launch(int com, const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        // Its errors (a sanitizer's report among them) land in the test's output.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        ASSERT_TRUE(process->waitForStarted(5000));
        QByteArray said;
        while (!said.contains("= /dev/") && process->waitForReadyRead(5000)) {
            said += process->readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("= /dev/")) << said.toStdString();
        sims_.push_back({com, std::move(process), said});
    }

    // Stops the simulators on COMn; their link leaves the port folder with them.
    void Stop(int com) {
        std::erase_if(sims_, [&](Simulator& sim) {
            if (sim.com == com) {
                End(*sim.process);
            }
            return sim.com == com;
        });
    }

    // What the simulators on COMn printed, read until they have been quiet for a moment.
    QByteArray Log(int com) {
        QByteArray log;
        for (Simulator& sim : sims_) {
            while (sim.com == com && sim.process->waitForReadyRead(200)) {
                sim.said += sim.process->readAllStandardOutput();
            }
            log += sim.com == com ? sim.said : QByteArray();
        }
        return log;
    }

    // Reads the frames of the simulators on COMn as they come until text is among them.
    bool AwaitSaying(int com, const char* text) {
        bool found = false;
        for (Simulator& sim : sims_) {
            while (sim.com == com && !sim.said.contains(text) &&
                   sim.process->waitForReadyRead(5000)) {
                sim.said += sim.process->readAllStandardOutput();
            }
            found = found || (sim.com == com && sim.said.contains(text));
        }
        return found;
    }

    // A firmware file at path of a demo image of size bytes reporting version, packed by the
    // simulator.
    static QString PackFirmware(const QString& path, int size, const char* version) {
        const int status = QProcess::execute(
            QStringLiteral(VM430_SIM_PROGRAM),
            {QStringLiteral("pack"), QStringLiteral("--size"), QString::number(size),
             QStringLiteral("--version"), QString::fromLatin1(version), path});
        EXPECT_EQ(status, 0);
        return path;
    }

private:
    struct Simulator {
        int com;
        std::unique_ptr<QProcess> process;
        QByteArray said;
    };

    static void End(QProcess& process) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    std::vector<Simulator> sims_;
};

}  // namespace vm430
