// vm430-qa7 as a script runs it: a process of its own, against vm430-sim processes on real
// pseudo-terminals registered in the test's own port folder, in real time.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "support/FirmwareFiles.h"

namespace vm430 {
namespace {

using Json = nlohmann::json;

// Short restarts keep an update's waits small; the tool polls, so it does not care.
const QStringList kQuickRestart = {QStringLiteral("--restart-ms"), QStringLiteral("200")};

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    std::vector<Json> events;

    std::vector<Json> Of(const char* kind) const {
        std::vector<Json> found;
        for (const Json& event : events) {
            if (event.value("event", "") == kind) {
                found.push_back(event);
            }
        }
        return found;
    }
    Json ResultOn(int port) const {
        for (const Json& result : Of("result")) {
            if (result["port"] == port) {
                return result;
            }
        }
        return Json::object();
    }
};

std::vector<Json> JsonLines(const QByteArray& text) {
    std::vector<Json> lines;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(Json::parse(line.toStdString()));
        }
    }
    return lines;
}

class CliOnSimulators : public testing::Test {
protected:
    ~CliOnSimulators() override {
        for (const std::unique_ptr<QProcess>& sim : sims_) {
            sim->terminate();
            if (!sim->waitForFinished(5000)) {
                sim->kill();
                sim->waitForFinished(5000);
            }
        }
    }

    // A simulated module on COMn; its frame log is read with SimLog.
    void StartSim(int com, QStringList arguments = {}) {
        auto sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim->start(QStringLiteral(VM430_SIM_PROGRAM),
                   QStringList{QStringLiteral("--com"), QString::number(com)} + arguments);
        ASSERT_TRUE(sim->waitForStarted(5000));
        QByteArray said;
        while (!said.contains("= /dev/") && sim->waitForReadyRead(5000)) {
            said += sim->readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("= /dev/")) << said.toStdString();
        logs_[com] = said;
        sims_.push_back(std::move(sim));
        coms_.push_back(com);
    }

    QByteArray SimLog(int com) {
        for (size_t i = 0; i < sims_.size(); ++i) {
            // What the simulator printed until it has been quiet for a moment.
            while (coms_[i] == com && sims_[i]->waitForReadyRead(200)) {
                logs_[com] += sims_[i]->readAllStandardOutput();
            }
        }
        return logs_[com];
    }

    static ToolRun Run(const QStringList& arguments, int timeoutMs = 60000) {
        QProcess tool;
        tool.start(QStringLiteral(VM430_CLI_PROGRAM), arguments);
        ToolRun run;
        if (!tool.waitForStarted(5000) || !tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished(5000);
            return run;
        }
        run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        run.out = tool.readAllStandardOutput();
        run.err = tool.readAllStandardError();
        if (arguments.contains(QStringLiteral("--json"))) {
            run.events = JsonLines(run.out);
        }
        return run;
    }

    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    // A firmware file of a demo image of size bytes, packed by the simulator.
    QString PackedFirmware(int size, const char* version = "VM430-QA7 V1.10") {
        const QString path = Path("firmware.zfw");
        const int status = QProcess::execute(
            QStringLiteral(VM430_SIM_PROGRAM),
            {QStringLiteral("pack"), QStringLiteral("--size"), QString::number(size),
             QStringLiteral("--version"), QString::fromLatin1(version), path});
        EXPECT_EQ(status, 0);
        return path;
    }

    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> sims_;
    std::vector<int> coms_;
    std::map<int, QByteArray> logs_;
};

Json Exciter(int delayMs, const char* id, bool enabled) {
    return {{"delay_ms", delayMs}, {"id", id}, {"enabled", enabled}};
}

TEST_F(CliOnSimulators, ScanFindsEveryModuleAndSaysWhyNotElsewhere) {
    StartSim(3);
    StartSim(4, {QStringLiteral("--sn"), QStringLiteral("QA7012AB")});
    StartSim(5, {QStringLiteral("--fault"), QStringLiteral("silence")});
    const ToolRun run = Run({"--json", "scan", "--port", "3-6"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(run.Of("result").size(), 4u) << run.out.toStdString();
    EXPECT_EQ(run.ResultOn(3)["sn"], "QA701F2C");
    EXPECT_EQ(run.ResultOn(3)["version"], "VM430-QA7 V1.00");
    EXPECT_EQ(run.ResultOn(4)["sn"], "QA7012AB");
    EXPECT_EQ(run.ResultOn(4)["ok"], true);
    EXPECT_EQ(run.ResultOn(5)["ok"], false);
    EXPECT_EQ(run.ResultOn(5)["error"], "silence");
    EXPECT_EQ(run.ResultOn(6)["error"], "port_missing");
    ASSERT_EQ(run.Of("summary").size(), 1u);
    EXPECT_EQ(run.Of("summary")[0]["done"], 2);
    EXPECT_EQ(SimLog(5).count("host   -> 0E 00 91 00 9F 0D"), 2) << "two S/N attempts";

    const ToolRun none = Run({"scan", "--port", "5,6"});
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(none.out.contains("COM5")) << none.out.toStdString();
}

TEST_F(CliOnSimulators, InfoReadsExciterAndUserData) {
    StartSim(2);
    const ToolRun run = Run({"--json", "info", "--port", "2", "--user"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    Json info = run.ResultOn(2);
    EXPECT_EQ(info["sn"], "QA701F2C");
    EXPECT_EQ(info["exciter"], Exciter(500, "1F2C", true));
    ASSERT_EQ(info["banks"].size(), 16u);
    EXPECT_EQ(info["banks"][0], "User bank 1");
    EXPECT_EQ(info["banks"][15], "User bank 16");
    ASSERT_EQ(info["pexora"].size(), 8u);
    EXPECT_EQ(info["pexora"][7], "Pexora entry 8");
    EXPECT_TRUE(SimLog(2).contains("host   -> 0E 00 10 00")) << "the key is agreed first";
}

TEST_F(CliOnSimulators, SetExciterWritesWhatIsGivenAndKeepsTheRest) {
    StartSim(2);
    const ToolRun set =
        Run({"--json", "set-exciter", "--port", "2", "--delay-ms", "300", "--disable"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString() << set.out.toStdString();
    EXPECT_EQ(set.ResultOn(2)["exciter_before"], Exciter(500, "1F2C", true));
    EXPECT_EQ(set.ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));

    const ToolRun id = Run({"--json", "set-exciter", "--port", "2", "--id", "a0"});
    EXPECT_EQ(id.exitCode, 0);
    EXPECT_EQ(id.ResultOn(2)["exciter_after"], Exciter(300, "00A0", false));

    const ToolRun restored = Run({"--json", "factory-default", "--port", "2"});
    EXPECT_EQ(restored.exitCode, 0);
    EXPECT_EQ(restored.ResultOn(2)["exciter_before"], Exciter(300, "00A0", false));
    EXPECT_EQ(restored.ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));
    EXPECT_TRUE(SimLog(2).contains("host   -> 0E 04 99 01")) << "the factory-default command";
}

TEST_F(CliOnSimulators, SetExciterFailsWhenTheModuleHoldsSomethingElse) {
    StartSim(2, {QStringLiteral("--fault"), QStringLiteral("misstore:cmd=0x95:sub=6")});
    const ToolRun run = Run({"--json", "--record", Path("record.jsonl"), "set-exciter", "--port",
                             "2", "--delay-ms", "300"});
    EXPECT_EQ(run.exitCode, 1);
    Json result = run.ResultOn(2);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], "readback_mismatch");
    EXPECT_EQ(result["exciter_after"], Exciter(310, "1F2C", true));
    QFile record(Path("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<Json> lines = JsonLines(record.readAll());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["op"], "set-exciter");
    EXPECT_EQ(lines[0]["exciter_before"], Exciter(500, "1F2C", true));
    EXPECT_EQ(lines[0]["error"], "readback_mismatch");
}

TEST_F(CliOnSimulators, InspectTellsTheImageAndWhatIsPastIt) {
    const std::vector<uint8_t> image = CountingImage(kMaxImageLength + 100);
    QFile file(Path("long.zfw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ZfwFile(image));
    file.close();
    const ToolRun run = Run({"--json", "inspect", Path("long.zfw")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_EQ(run.Of("inspect").size(), 1u);
    Json inspect = run.Of("inspect")[0];
    EXPECT_EQ(inspect["magic"], "VM430-QA7");
    EXPECT_EQ(inspect["image_length"], kMaxImageLength);
    EXPECT_EQ(inspect["longer_than_module_takes"], true);
    EXPECT_EQ(inspect["ignored_bytes"], 100);
    const QByteArray taken(reinterpret_cast<const char*>(image.data()), kMaxImageLength);
    EXPECT_EQ(inspect["checksum"], ImageSum(std::span(image).first(kMaxImageLength)));
    EXPECT_EQ(inspect["image_sha256"],
              QCryptographicHash::hash(taken, QCryptographicHash::Sha256).toHex().toStdString());
}

// Every refusal comes before a port is opened: the module never sees a byte.
TEST_F(CliOnSimulators, UsageErrorsExitTwoBeforeAnythingIsSent) {
    StartSim(3);
    const QString firmware = PackedFirmware(1024);
    QFile other(Path("other.zfw"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(ZfwFile(CountingImage(64), "NOT-A-ZFW"));
    other.close();
    QFile empty(Path("empty.zfw"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(ZfwFile({}));
    empty.close();
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {Path("pipe.zfw")}), 0);
    const std::vector<QStringList> refused = {
        {"set-exciter", "--port", "3", "--delay-ms", "90"},
        {"set-exciter", "--port", "3", "--delay-ms", "2510"},
        {"set-exciter", "--port", "3", "--delay-ms", "255"},
        {"set-exciter", "--port", "3", "--id", "0"},
        {"set-exciter", "--port", "3", "--id", "1FFFF"},
        {"set-exciter", "--port", "3", "--id", "XYZ"},
        {"set-exciter", "--port", "3", "--enable", "--disable"},
        {"set-exciter", "--port", "3"},
        {"info", "--port", "0"},
        {"info", "--port", "257"},
        {"scan", "--port", ""},
        {"scan", "--port", "3,3"},
        {"--record", "", "scan", "--port", "3"},
        {"scan", "--port", "1,x"},
        {"scan", "--port", "3", "--speed", "9600"},
        {"update", Path("missing.zfw"), "--port", "3"},
        {"update", folder_.path(), "--port", "3"},
        {"update", Path("pipe.zfw"), "--port", "3"},
        {"update", Path("other.zfw"), "--port", "3"},
        {"update", Path("empty.zfw"), "--port", "3"},
        {"update", firmware},
        {"update", firmware, "--port", "3", "--all"},
        {"--record", Path("no-such-folder/record.jsonl"), "scan", "--port", "3"},
        {"inspect", Path("pipe.zfw")},
        {"reboot", "--port", "3"},
    };
    for (const QStringList& arguments : refused) {
        const ToolRun run = Run(arguments, 10000);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("vm430-qa7: ")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    EXPECT_FALSE(SimLog(3).contains("host")) << SimLog(3).toStdString();
}

TEST_F(CliOnSimulators, UpdatesFourModulesAtOnceAndOneFailureSpoilsNoOther) {
    for (int com = 1; com <= 3; ++com) {
        StartSim(com, kQuickRestart);
    }
    StartSim(4, kQuickRestart +
                    QStringList{QStringLiteral("--fault"), QStringLiteral("refuse:boot=begin")});
    const QString firmware = PackedFirmware(2048, "VM430-QA7 V1.23");
    const ToolRun run =
        Run({"--json", "--record", Path("record.jsonl"), "update", firmware, "--port", "1-4"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString() << run.out.toStdString();
    for (int com = 1; com <= 3; ++com) {
        Json result = run.ResultOn(com);
        EXPECT_EQ(result["ok"], true) << result.dump();
        EXPECT_EQ(result["version_before"], "VM430-QA7 V1.00");
        EXPECT_EQ(result["version_after"], "VM430-QA7 V1.23");
        EXPECT_EQ(result["attempts"], 1);
    }
    Json failed = run.ResultOn(4);
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"], "download_failed");
    EXPECT_EQ(failed["attempts"], 4);
    EXPECT_EQ(failed["version_before"], "VM430-QA7 V1.00");
    EXPECT_FALSE(run.Of("progress").empty());

    QFile record(Path("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<Json> lines = JsonLines(record.readAll());
    ASSERT_EQ(lines.size(), 4u);
    std::set<int> ports;
    for (Json& line : lines) {
        EXPECT_EQ(line["op"], "update");
        EXPECT_EQ(line["image_sha256"], failed["image_sha256"]);
        EXPECT_TRUE(line.contains("time") && line.contains("tool_version"));
        ports.insert(line["port"].get<int>());
    }
    EXPECT_EQ(ports, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(CliOnSimulators, AModuleLeftInItsBootLoaderIsFinishedByTheNextUpdate) {
    StartSim(2, kQuickRestart + QStringList{QStringLiteral("--fault"),
                                            QStringLiteral("refuse:boot=begin:times=4")});
    const QString firmware = PackedFirmware(1024, "VM430-QA7 V1.20");
    const ToolRun first = Run({"--json", "update", firmware, "--port", "2"});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.ResultOn(2)["error"], "download_failed");

    const ToolRun second = Run({"--json", "update", firmware, "--port", "2"});
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString();
    Json result = second.ResultOn(2);
    EXPECT_EQ(result["resumed"], true);
    EXPECT_FALSE(result.contains("version_before"));
    EXPECT_EQ(result["sn"], "QA701F2C");
    EXPECT_EQ(result["version_after"], "VM430-QA7 V1.20");
}

// Ctrl-C in the middle of a download: the download in flight ends, the port is closed, the
// record says so, and the next update finishes the module.
TEST_F(CliOnSimulators, AnInterruptedUpdateEndsCleanlyAndIsFinishedNextTime) {
    StartSim(5, kQuickRestart);
    const QString firmware = PackedFirmware(kMaxImageLength, "VM430-QA7 V1.30");
    QProcess tool;
    tool.start(QStringLiteral(VM430_CLI_PROGRAM),
               {"--json", "--record", Path("record.jsonl"), "update", firmware, "--port", "5"});
    ASSERT_TRUE(tool.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("\"stage\":\"download\"") && tool.waitForReadyRead(10000)) {
        out += tool.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("\"stage\":\"download\"")) << out.toStdString();
    ASSERT_EQ(QProcess::execute(QStringLiteral("kill"),
                                {QStringLiteral("-INT"), QString::number(tool.processId())}),
              0);
    ASSERT_TRUE(tool.waitForFinished(20000));
    out += tool.readAllStandardOutput();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 130);
    std::vector<Json> events = JsonLines(out);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "summary");
    EXPECT_EQ(events.back()["interrupted"], true);
    QFile record(Path("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<Json> lines = JsonLines(record.readAll());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["error"], "interrupted");

    const ToolRun next = Run({"--json", "update", firmware, "--port", "5"});
    EXPECT_EQ(next.exitCode, 0) << next.out.toStdString();
    EXPECT_EQ(next.ResultOn(5)["version_after"], "VM430-QA7 V1.30");
}

TEST_F(CliOnSimulators, PortsNamesEachDeviceAndDoctorFindsNoObstacleForItsOwnModules) {
    StartSim(7);
    const ToolRun ports = Run({"--json", "ports"});
    EXPECT_EQ(ports.exitCode, 0);
    ASSERT_EQ(ports.Of("port").size(), 16u);
    Json seven = ports.Of("port")[6];
    EXPECT_EQ(seven["port"], 7);
    EXPECT_TRUE(seven["device"].get<std::string>().starts_with("/dev/pts/")) << seven.dump();
    EXPECT_EQ(seven["exists"], true);
    EXPECT_EQ(seven["access"], "allowed");

    const ToolRun doctor = Run({"--json", "doctor"});
    ASSERT_FALSE(doctor.Of("summary").empty()) << doctor.out.toStdString();
    for (Json& finding : doctor.Of("finding")) {
        EXPECT_NE(finding["kind"], "port_held") << finding.dump();
        EXPECT_NE(finding["kind"], "no_ports") << finding.dump();
        EXPECT_FALSE(finding["remedy"].get<std::string>().empty());
    }
    EXPECT_FALSE(SimLog(7).contains("host")) << "neither command sends anything";
}

}  // namespace
}  // namespace vm430
