// vm430-qa7 as a script runs it: a process of its own, against vm430-sim processes on real
// pseudo-terminals registered in the test's own port folder, in real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "SerialLock.h"
#include "support/FirmwareFiles.h"
#include "support/SimulatorProcesses.h"
#include "support/ToolRun.h"

namespace vm430 {
namespace {

using Json = nlohmann::json;

// Each test gets a fresh temporary folder and its own simulators. Path names files inside that
// folder, and QTemporaryDir removes the folder when the fixture goes.
class CliOnSimulators : public testing::Test {
protected:
    // A simulated module on COMn; its frame log is read with SimLog.
    void StartSim(int com, const QStringList& arguments = {}) { sims_.Start(com, arguments); }

    // The same, its options written by the shell, so they may carry any byte: shellOptions is
    // shell text such as --sn "$(printf '\033]0;X')".
    void StartSimWithBytes(int com, const QString& shellOptions) {
        // sh -c expands the command substitutions in shellOptions, with "$0" bound to the
        // simulator program. exec then replaces the shell with the simulator, so the launched
        // process is the simulator itself.
        sims_.Launch(
            com, QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" --com %1 ").arg(com) + shellOptions,
             QStringLiteral(VM430_SIM_PROGRAM)});
    }

    // Reads the simulator's frames as they come until text is among them.
    bool AwaitSimSaying(int com, const char* text) { return sims_.AwaitSaying(com, text); }

    QByteArray SimLog(int com) { return sims_.Log(com); }

    // Waits up to a minute by default. RunTool is told whether --json is among the arguments.
    static ToolRun Run(const QStringList& arguments, int timeoutMs = 60000) {
        return RunTool(QStringLiteral(VM430_CLI_PROGRAM), arguments,
                       arguments.contains(QStringLiteral("--json")), timeoutMs);
    }

    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    // A firmware file of a demo image of size bytes, packed by the simulator.
    QString PackedFirmware(int size, const char* version = "VM430-QA7 V1.10") {
        // Every call writes the same firmware.zfw, so a later call replaces an earlier one's file.
        // The stop-signal test copies its long image away for this reason.
        return SimulatorProcesses::PackFirmware(Path("firmware.zfw"), size, version);
    }

    // Declared before sims_, so it is built first and destroyed after the simulators stop.
    QTemporaryDir folder_;
    SimulatorProcesses sims_;
};

// The exciter as the tool reports it: the delay in milliseconds, the ID as four hex digits, and
// the enabled flag.
Json Exciter(int delayMs, const char* id, bool enabled) {
    return {{"delay_ms", delayMs}, {"id", id}, {"enabled", enabled}};
}

TEST_F(CliOnSimulators, ScanFindsEveryModuleAndSaysWhyNotElsewhere) {
    // COM3 has the default module, COM4 another S/N, COM5 one that never answers, and COM6 nothing
    // at all. So four results are expected, but only two modules done.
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
    // 0E 00 91 00 9F 0D is the S/N request: no data, command 0x91, and checksum 0x0E ^ 0x91 =
    // 0x9F. A silent module is asked twice.
    EXPECT_EQ(SimLog(5).count("host   -> 0E 00 91 00 9F 0D"), 2) << "two S/N attempts";

    // Without --json, a run in which no module is found exits 3, and the plain text still names
    // the silent port.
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
    // --user adds the 16 bank names and the 8 entries, each as the simulator's default text.
    ASSERT_EQ(info["banks"].size(), 16u);
    EXPECT_EQ(info["banks"][0], "User bank 1");
    EXPECT_EQ(info["banks"][15], "User bank 16");
    ASSERT_EQ(info["pexora"].size(), 8u);
    EXPECT_EQ(info["pexora"][7], "Pexora entry 8");
    // The module-key-half request has to come before any enciphered bank is read.
    EXPECT_TRUE(SimLog(2).contains("host   -> 0E 00 10 00")) << "the key is agreed first";
}

TEST_F(CliOnSimulators, SetExciterWritesWhatIsGivenAndKeepsTheRest) {
    StartSim(2);
    // Only the delay and the enabled flag are given; the ID has to stay as it was.
    const ToolRun set =
        Run({"--json", "set-exciter", "--port", "2", "--delay-ms", "300", "--disable"});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString() << set.out.toStdString();
    EXPECT_EQ(set.ResultOn(2)["exciter_before"], Exciter(500, "1F2C", true));
    EXPECT_EQ(set.ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));

    // An ID of "a0" comes back as "00A0": zero-padded and uppercase.
    const ToolRun id = Run({"--json", "set-exciter", "--port", "2", "--id", "a0"});
    EXPECT_EQ(id.exitCode, 0);
    EXPECT_EQ(id.ResultOn(2)["exciter_after"], Exciter(300, "00A0", false));

    // The factory default takes the ID back from the S/N, QA701F2C giving 1F2C. The delay returns
    // to 30 units of 10 ms, which is 300 ms. The enabled flag stays off.
    const ToolRun restored = Run({"--json", "factory-default", "--port", "2"});
    EXPECT_EQ(restored.exitCode, 0);
    EXPECT_EQ(restored.ResultOn(2)["exciter_before"], Exciter(300, "00A0", false));
    EXPECT_EQ(restored.ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));
    // Length 4 with command 0x99 and sub-command 0x01; the four data bytes are the confirmation
    // code.
    EXPECT_TRUE(SimLog(2).contains("host   -> 0E 04 99 01")) << "the factory-default command";
}

TEST_F(CliOnSimulators, SetExciterFailsWhenTheModuleHoldsSomethingElse) {
    // The simulator stores something other than what is written to the delay (command 0x95, sub
    // 6). The read-back then shows 310 ms where 300 was asked.
    StartSim(2, {QStringLiteral("--fault"), QStringLiteral("misstore:cmd=0x95:sub=6")});
    const ToolRun run = Run({"--json", "--record", Path("record.jsonl"), "set-exciter", "--port",
                             "2", "--delay-ms", "300"});
    EXPECT_EQ(run.exitCode, 1);
    Json result = run.ResultOn(2);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["error"], "readback_mismatch");
    // The result reports what was actually read back, and the record keeps the state from before
    // the write.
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
    // 100 bytes longer than the 13312 the tool loads. The length, checksum and hash must cover
    // only the first 13312, and the 100 must be counted as ignored.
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
    // A named pipe is not a regular file, so both update and inspect are expected to refuse it.
    ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {Path("pipe.zfw")}), 0);
    // Delays of 90 and 2510 ms fall outside 10 to 250 units of 10 ms, and 255 is not a whole
    // number of units. 1FFFF does not fit 16 bits and XYZ is not hex. Ports 0 and 257, an empty
    // list, a duplicate and a non-number are all refused. Each update line lacks a usable file, a
    // port, or allows only one of --port and --all.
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
    // Each refusal must exit 2 within 10 s, with a prefixed message on stderr and nothing on
    // stdout.
    for (const QStringList& arguments : refused) {
        const ToolRun run = Run(arguments, 10000);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith("vm430-qa7: ")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // No "host" line at all, so not even the first S/N request reached the simulator.
    EXPECT_FALSE(SimLog(3).contains("host")) << SimLog(3).toStdString();
}

TEST_F(CliOnSimulators, UpdatesFourModulesAtOnceAndOneFailureSpoilsNoOther) {
    for (int com = 1; com <= 3; ++com) {
        StartSim(com, kQuickRestart);
    }
    // COM4 refuses Begin every time, so its download fails after all its attempts while COM1 to
    // COM3 finish.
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
    std::set<int> retries;
    for (const Json& progress : run.Of("progress")) {
        if (progress["port"] == 4 && progress.contains("attempt")) {
            retries.insert(progress["attempt"].get<int>());
        }
    }
    // The first attempt's progress carries no attempt number; only retries 2, 3 and 4 do.
    EXPECT_EQ(retries, (std::set<int>{2, 3, 4})) << "a retry's progress says which attempt";

    QFile record(Path("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<Json> lines = JsonLines(record.readAll());
    // One record line for each module, the failed one included, all naming the same image hash.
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
    // Begin is refused exactly four times, which uses up every attempt of the first run. The
    // module is left waiting in its boot loader.
    StartSim(2, kQuickRestart + QStringList{QStringLiteral("--fault"),
                                            QStringLiteral("refuse:boot=begin:times=4")});
    const QString firmware = PackedFirmware(1024, "VM430-QA7 V1.20");
    const ToolRun first = Run({"--json", "update", firmware, "--port", "2"});
    EXPECT_EQ(first.exitCode, 1);
    EXPECT_EQ(first.ResultOn(2)["error"], "download_failed");

    const ToolRun second = Run({"--json", "update", firmware, "--port", "2"});
    EXPECT_EQ(second.exitCode, 0) << second.out.toStdString();
    Json result = second.ResultOn(2);
    // The second run finds the module already in its boot loader. It reports no version_before but
    // still gives the S/N.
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
    // Reads until the download stage shows up, or until 10 s pass without output.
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
    // 130 is 128 plus the number of SIGINT, the usual exit status after Ctrl-C.
    EXPECT_EQ(tool.exitCode(), 130);
    std::vector<Json> events = JsonLines(out);
    ASSERT_FALSE(events.empty());
    // Even when interrupted, the last event is a summary flagged interrupted.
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
    // Sixteen ports are listed, so index 6 is COM7, which sits on a pseudo-terminal.
    ASSERT_EQ(ports.Of("port").size(), 16u);
    Json seven = ports.Of("port")[6];
    EXPECT_EQ(seven["port"], 7);
    EXPECT_TRUE(seven["device"].get<std::string>().starts_with("/dev/pts/")) << seven.dump();
    EXPECT_EQ(seven["exists"], true);
    EXPECT_EQ(seven["access"], "allowed");

    const ToolRun doctor = Run({"--json", "doctor"});
    ASSERT_FALSE(doctor.Of("summary").empty()) << doctor.out.toStdString();
    // Neither a port held by another program nor the absence of ports may be reported, and every
    // finding must carry a remedy.
    for (Json& finding : doctor.Of("finding")) {
        EXPECT_NE(finding["kind"], "port_held") << finding.dump();
        EXPECT_NE(finding["kind"], "no_ports") << finding.dump();
        EXPECT_FALSE(finding["remedy"].get<std::string>().empty());
    }
    EXPECT_FALSE(SimLog(7).contains("host")) << "neither command sends anything";
}

// Another program's lock, in the form terminal programs and modem tools write, keeps its port
// while that program lives: nothing is sent, the port is in use, and doctor names the holder.
// Only a lock whose process is gone is taken over.
TEST_F(CliOnSimulators, AnotherProgramsLockKeepsItsPortWhileItsProcessLives) {
    StartSim(7);
    const std::string device = Run({"--json", "ports"}).Of("port")[6]["device"];
    const std::optional<std::string> lockPath = LockPathFor(device);
    ASSERT_TRUE(lockPath);
    const auto writeLock = [&](long pid) {
        char text[16];
        // The lock holds the pid right-aligned in ten places plus a newline: pid 4321 is written
        // as six spaces, "4321" and "\n".
        std::snprintf(text, sizeof text, "%10ld\n", pid);
        std::ofstream(*lockPath) << text;
        return std::string(text);
    };
    // The test's own pid belongs to a live process, so this lock must be respected.
    const std::string held = writeLock(getpid());

    const ToolRun scan = Run({"--json", "scan", "--port", "7"});
    EXPECT_EQ(scan.exitCode, 3);
    EXPECT_EQ(scan.ResultOn(7)["error"], "port_in_use") << scan.out.toStdString();
    const ToolRun doctor = Run({"--json", "doctor"});
    bool named = false;
    for (const Json& finding : doctor.Of("finding")) {
        named = named || (finding["kind"] == "port_held" && finding.value("pid", 0L) == getpid());
    }
    EXPECT_TRUE(named) << doctor.out.toStdString();
    EXPECT_EQ(doctor.exitCode, 1);
    EXPECT_FALSE(SimLog(7).contains("host")) << "nothing is sent to a port another program holds";
    std::ifstream lock(*lockPath);
    // The other program's lock must be left byte for byte as written.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lock), {}), held);

    // The child exits at once and waitpid reaps it, so its pid names no running process. A lock
    // naming it is stale.
    const pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    waitpid(gone, nullptr, 0);
    writeLock(gone);
    const ToolRun again = Run({"--json", "scan", "--port", "7"});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_EQ(again.ResultOn(7)["ok"], true);
    // The scan takes the stale lock over and removes it by the time it ends.
    EXPECT_FALSE(std::filesystem::exists(*lockPath)) << "the stale lock went with the scan";
}

// How a run is asked to stop: a signal, or its reader going away.
enum class StopBy { Int, Term, Hup, ClosedReader };

// One way to stop the run, combined with one stage of an update.
struct StopCase {
    StopBy by;
    const char* stage;        // the progress stage at which the stop comes
    QStringList simOptions;   // slow enough that the stop lands in that stage
    const char* messageSays;  // what the interrupted result says of the module
    bool commandSent;         // whether the module got the firmware-update command
};

// A closed reader maps to PIPE only for the trace name; no signal is sent to the tool in that
// case.
const char* SignalName(StopBy by) {
    switch (by) {
        case StopBy::Int:
            return "INT";
        case StopBy::Term:
            return "TERM";
        case StopBy::Hup:
            return "HUP";
        case StopBy::ClosedReader:
            break;
    }
    return "PIPE";
}

// Sixteen cases: four stop kinds times four stages. Answers slowed to 40 ms hold a run in
// identify, and a 2 s restart holds it in the two stages around the boot loader. Only a stop
// during identify comes before the firmware-update command is sent.
std::vector<StopCase> StopCases() {
    const QStringList slowAnswers = {QStringLiteral("--answer-us"), QStringLiteral("40000")};
    const QStringList slowRestart = {QStringLiteral("--restart-ms"), QStringLiteral("2000")};
    std::vector<StopCase> cases;
    for (const StopBy by : {StopBy::Int, StopBy::Term, StopBy::Hup, StopBy::ClosedReader}) {
        cases.push_back({by, "identify", slowAnswers + kQuickRestart, "nothing was sent", false});
        cases.push_back({by, "await_boot_loader", slowRestart, "boot loader", true});
        cases.push_back({by, "download", kQuickRestart, "boot loader", true});
        cases.push_back({by, "start_application", slowRestart, "the image went through", true});
    }
    return cases;
}

// Every way a run is stopped, at every stage of an update: the job stops between its steps,
// the result and the record line say where the module is, the port is closed (a scan or the
// next update opens it at once), and the module is never sent the firmware-update command
// after a stop that came before it.
TEST_F(CliOnSimulators, EveryStopSignalAtEveryStageEndsTheUpdateAsCtrlCDoes) {
    // A short image keeps the reruns short; the download needs a long one to be caught in.
    const QString longFirmware = Path("long.zfw");
    // Copied away before the short image is packed, since both are packed to the same file.
    ASSERT_TRUE(QFile::copy(PackedFirmware(kMaxImageLength, "VM430-QA7 V1.40"), longFirmware));
    const QString shortFirmware = PackedFirmware(1024, "VM430-QA7 V1.40");
    int com = 0;
    // Each case uses a COM port of its own, numbered 1 to 16.
    for (const StopCase& each : StopCases()) {
        ++com;
        const QString firmware =
            std::string_view(each.stage) == "download" ? longFirmware : shortFirmware;
        const std::string name = std::string(SignalName(each.by)) + " at " + each.stage;
        SCOPED_TRACE(name);
        StartSim(com, each.simOptions);
        // A record file for each port, so each case's file holds exactly its own line.
        const QString record = Path("record.jsonl") + QString::number(com);
        // The reader that goes away is a pipe of the test's own, closed as `head` closes it.
        int reader[2] = {-1, -1};
        QProcess tool;
        if (each.by == StopBy::ClosedReader) {
            // O_CLOEXEC keeps both raw pipe ends from being inherited across exec. Once the test
            // closes its read end, no reader is left.
            ASSERT_EQ(pipe2(reader, O_CLOEXEC), 0);
            tool.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(reader[1]));
        }
        tool.start(QStringLiteral(VM430_CLI_PROGRAM), {"--json", "--record", record, "update",
                                                       firmware, "--port", QString::number(com)});
        ASSERT_TRUE(tool.waitForStarted(5000));
        const QByteArray stage = QByteArray("\"stage\":\"") + each.stage + "\"";
        QByteArray out;
        if (each.by == StopBy::ClosedReader) {
            // With the test's write end closed, read returns 0 once the tool's copy goes, instead
            // of blocking forever.
            close(reader[1]);
            char buffer[512];
            // got starts at 1 only to enter the loop. The loop ends on the stage text, end of file
            // or an error, and std::max keeps a failed read from adding bytes.
            for (ssize_t got = 1; !out.contains(stage) && got > 0;) {
                got = read(reader[0], buffer, sizeof buffer);
                out += QByteArray(buffer, std::max<ssize_t>(got, 0));
            }
        } else {
            while (!out.contains(stage) && tool.waitForReadyRead(15000)) {
                out += tool.readAllStandardOutput();
            }
        }
        ASSERT_TRUE(out.contains(stage)) << out.toStdString();
        if (each.by == StopBy::ClosedReader) {
            // Closing the only read end makes the tool's next write to stdout fail. That is how a
            // reader such as head going away looks to the tool.
            close(reader[0]);
        } else {
            ASSERT_EQ(QProcess::execute(QStringLiteral("kill"),
                                        {QStringLiteral("-") + SignalName(each.by),
                                         QString::number(tool.processId())}),
                      0);
        }
        ASSERT_TRUE(tool.waitForFinished(30000));
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        // Every kind of stop, the closed reader included, must end with exit status 130.
        EXPECT_EQ(tool.exitCode(), 130);
        // Output written after the reader closed cannot be read, so the summary can only be
        // checked for signals.
        if (each.by != StopBy::ClosedReader) {
            const std::vector<Json> events = JsonLines(out + tool.readAllStandardOutput());
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back()["event"], "summary");
            EXPECT_EQ(events.back()["interrupted"], true);
        }
        QFile recorded(record);
        ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
        const std::vector<Json> lines = JsonLines(recorded.readAll());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["error"], "interrupted");
        EXPECT_NE(lines[0]["message"].get<std::string>().find(each.messageSays), std::string::npos)
            << lines[0].dump();
        // Compares the log against the firmware-update command, 0x99 with sub-command 0x02, which
        // must appear exactly when the case expects it.
        EXPECT_EQ(SimLog(com).contains("host   -> 0E 04 99 02"), each.commandSent);

        // Stopped before that command, the module must still answer as its application with its
        // S/N.
        if (!each.commandSent) {
            const ToolRun scan = Run({"--json", "scan", "--port", QString::number(com)});
            EXPECT_EQ(scan.ResultOn(com)["sn"], "QA701F2C") << "still in its application";
            continue;
        }
        const ToolRun next = Run({"--json", "update", firmware, "--port", QString::number(com)});
        EXPECT_EQ(next.exitCode, 0) << next.out.toStdString();
        EXPECT_EQ(next.ResultOn(com)["version_after"], "VM430-QA7 V1.40");
    }
}

TEST_F(CliOnSimulators, ModuleTextReachesTheTerminalHarmless) {
    StartSimWithBytes(3, QStringLiteral("--sn \"$(printf 'Q\\033]0;X\\007')\" "
                                        "--version \"$(printf 'V\\033[2J\\377\\376\\302\\233')\""));
    for (const QStringList& arguments :
         {QStringList{"scan", "--port", "3"}, QStringList{"info", "--port", "3"}}) {
        const ToolRun run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains('\x1b')) << run.out.toStdString();
        EXPECT_FALSE(run.out.contains('\x07'));
        EXPECT_FALSE(run.out.contains('\xff'));
        EXPECT_FALSE(run.out.contains("\xc2\x9b"));
        EXPECT_TRUE(run.out.contains("Q\\x1B]0;X\\x07")) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains("V\\x1B[2J\xef\xbf\xbd\xef\xbf\xbd\\u009B"))
            << run.out.toStdString();
    }
}

// A record that takes lines but cannot be synced is written; the module's result stands.
TEST_F(CliOnSimulators, ARecordToTheNullDeviceOrAPipeIsWritten) {
    StartSim(4);
    // A record that cannot be synced must raise no notice and leave the result ok.
    for (const char* record : {"/dev/null", "/dev/stdout"}) {
        const ToolRun run = Run({"--json", "--record", record, "scan", "--port", "4"});
        EXPECT_EQ(run.exitCode, 0) << record << run.out.toStdString();
        EXPECT_TRUE(run.Of("notice").empty()) << record << run.out.toStdString();
        EXPECT_EQ(run.ResultOn(4)["ok"], true);
    }
}

// A disk that fills mid-line: the part that went out is taken back, the cause is said, the
// module stays done; the next run's line lands whole on a line of its own.
TEST_F(CliOnSimulators, ARecordOnAFullDiskKeepsEveryLineWhole) {
    // Mounting a tmpfs of its own needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "a tmpfs of its own needs root (unshare -m, mount): run as root to test";
    }
    StartSim(6);
    // Whole lines that leave 96 bytes of the file's only page free.
    const QByteArray prefix = "{\"op\":\"scan\",\"port\":6,\"pad\":\"";
    QByteArray before;
    for (int i = 0; i < 40; ++i) {
        const qsizetype length = i < 39 ? 100 : 4000 - before.size();
        before += prefix + QByteArray(length - prefix.size() - 3, 'x') + "\"}\n";
    }
    ASSERT_EQ(before.size(), 4000);
    QFile seed(Path("before.jsonl"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(before);
    seed.close();
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("disk")));
    // A 64 KiB tmpfs gets the seed record, then dd fills the rest so the first run's line cannot
    // fit. After the fill file is deleted, the second run appends normally.
    const QString script = QStringLiteral(
        "set -e; D=\"$1/disk\"; mount -t tmpfs -o size=64k tmpfs \"$D\"; "
        "cp \"$1/before.jsonl\" \"$D/record.jsonl\"; "
        "dd if=/dev/zero of=\"$D/fill\" bs=4096 2>/dev/null || true; "
        "set +e; \"$0\" --json --record \"$D/record.jsonl\" scan --port 6 >\"$1/first.out\" "
        "2>\"$1/first.err\"; echo $? >\"$1/first.status\"; rm \"$D/fill\"; "
        "\"$0\" --json --record \"$D/record.jsonl\" scan --port 6 >\"$1/second.out\"; "
        "echo $? >\"$1/second.status\"; cp \"$D/record.jsonl\" \"$1/after.jsonl\"");
    // unshare -m keeps the mount private to this shell. The shell gets "$0" as the tool and "$1"
    // as the test folder.
    ASSERT_EQ(QProcess::execute(QStringLiteral("unshare"),
                                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                 script, QStringLiteral(VM430_CLI_PROGRAM), folder_.path()}),
              0);
    const auto read = [this](const char* name) {
        QFile file(Path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The first run exits 1 for the unwritten record, yet the summary counts the module done.
    EXPECT_EQ(read("first.status").trimmed(), "1");
    const std::vector<Json> first = JsonLines(read("first.out"));
    ToolRun firstRun;
    firstRun.events = first;
    EXPECT_EQ(firstRun.ResultOn(6)["ok"], true);
    ASSERT_EQ(firstRun.Of("notice").size(), 1u) << read("first.out").toStdString();
    EXPECT_EQ(firstRun.Of("notice")[0]["error"], "record_unwritten");
    EXPECT_NE(firstRun.Of("notice")[0]["message"].get<std::string>().find("No space left"),
              std::string::npos);
    ASSERT_EQ(firstRun.Of("summary").size(), 1u);
    EXPECT_EQ(firstRun.Of("summary")[0]["done"], 1) << "the module was done all the same";
    EXPECT_EQ(firstRun.Of("summary")[0]["failed"], 0);
    EXPECT_EQ(read("second.status").trimmed(), "0");

    const QByteArray after = read("after.jsonl");
    // The file must still begin with all 4000 seed bytes; the part of a line that went out has
    // been taken back.
    ASSERT_TRUE(after.startsWith(before));
    const std::vector<Json> lines = JsonLines(after);  // throws on a line that is not JSON
    // 40 seed lines plus the second run's line: the 41 lines must all be JSON.
    ASSERT_EQ(lines.size(), 41u);
    EXPECT_TRUE(lines.back().contains("time"));
}

// A plain terminal of width columns: what a person sees once the tool is done.
class Screen {
public:
    // Keeps just enough of a terminal to show what stays on screen. It handles CSI sequences,
    // carriage return, line feed and wrapping at width columns.
    explicit Screen(size_t width) : width_(width) {}

    void Feed(const QByteArray& bytes) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            // A CSI sequence runs from ESC [ to the first letter. Its number is the digits in
            // between, and an empty number reads as 0.
            if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                qsizetype end = i + 2;
                while (end < bytes.size() &&
                       !std::isalpha(static_cast<unsigned char>(bytes[end]))) {
                    ++end;
                }
                // A sequence cut off before its letter gets command 0, which Control ignores.
                Control(bytes.mid(i + 2, end - i - 2).toInt(), end < bytes.size() ? bytes[end] : 0);
                i = end;
            } else if (c == '\r') {
                column_ = 0;
            } else if (c == '\n') {
                // A line feed only moves down and keeps the column, so the column returns to 0
                // only after a carriage return.
                ++row_;
            } else {
                Put(c);
            }
        }
    }

    // Empty rows are skipped, so rows erased with K and left blank do not count as lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const std::string& row : rows_) {
            if (!row.empty()) {
                lines.push_back(row);
            }
        }
        return lines;
    }

private:
    // 'A' moves up by the number given, at least 1, and never above row 0. 'K' truncates the row
    // at the cursor. Every other command is ignored.
    void Control(int number, char command) {
        if (command == 'A') {
            row_ -= std::min(row_, static_cast<size_t>(std::max(number, 1)));
        } else if (command == 'K') {
            Row().resize(std::min(Row().size(), column_));
        }
    }
    // A character past the last column wraps onto the next row, as terminals do.
    void Put(char c) {
        // The wrap happens before writing: with 40 columns, the 41st character lands at column 0
        // of the next row.
        if (column_ == width_) {
            ++row_;
            column_ = 0;
        }
        std::string& row = Row();
        row.resize(std::max(row.size(), column_ + 1), ' ');
        row[column_++] = c;
    }
    // Rows are created as the cursor first reaches them.
    std::string& Row() {
        if (rows_.size() <= row_) {
            rows_.resize(row_ + 1);
        }
        return rows_[row_];
    }

    size_t width_;
    std::vector<std::string> rows_;
    size_t row_ = 0;
    size_t column_ = 0;
};

// Progress bars on a terminal narrower than their lines: each redraw fits, and what stays is
// one line per module.
TEST_F(CliOnSimulators, ProgressOnANarrowTerminalLeavesOneLinePerModule) {
    StartSim(1, kQuickRestart);
    // COM2 refuses every Begin, so one progress line ends in failure and the run exits 1.
    StartSim(2, kQuickRestart +
                    QStringList{QStringLiteral("--fault"), QStringLiteral("refuse:boot=begin")});
    const QString firmware = PackedFirmware(kMaxImageLength, "VM430-QA7 V1.50");
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    constexpr unsigned short kColumns = 40;
    struct winsize size {};
    size.ws_row = 24;
    size.ws_col = kColumns;
    // Sets a 40-column window so that progress lines longer than that must wrap.
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    QProcess tool;
    tool.setStandardOutputFile(QString::fromLatin1(ptsname(master)));
    tool.start(QStringLiteral(VM430_CLI_PROGRAM), {"update", firmware, "--port", "1,2"});
    ASSERT_TRUE(tool.waitForStarted(5000));
    Screen screen(kColumns);
    // poll with a zero timeout reads only what is already waiting. Draining often keeps the tool
    // from blocking on a full terminal buffer.
    const auto drain = [&] {
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            screen.Feed(QByteArray(buffer, got));
        }
    };
    while (!tool.waitForFinished(20)) {
        drain();
    }
    drain();
    close(master);
    EXPECT_EQ(tool.exitCode(), 1) << tool.readAllStandardError().toStdString();
    std::map<std::string, int> modules;
    for (const std::string& line : screen.Lines()) {
        // Lines are grouped by their first four characters. Exactly one COM1, one COM2 and one
        // "upda" summary line means each redraw cleared its wrapped rows.
        modules[line.substr(0, 4)] += 1;
    }
    std::string shown;
    for (const std::string& line : screen.Lines()) {
        shown += line + "\n";
    }
    EXPECT_EQ(modules["COM1"], 1) << shown;
    EXPECT_EQ(modules["COM2"], 1) << shown;
    EXPECT_EQ(modules["upda"], 1) << shown;  // the summary
}

// Why a port folder is ignored, and what to do: the user is not told to link devices that are
// already linked.
TEST_F(CliOnSimulators, DoctorSaysWhyThePortFolderIsIgnored) {
    struct FolderCase {
        const char* setUp;  // shell text run in the runtime folder
        const char* why;
        const char* remedy;
    };
    // Folders that group or others may write, a symlink where a folder should be and, only as root
    // (which alone can chown), a folder owned by another user.
    std::vector<FolderCase> cases = {
        {"mkdir vm430-qa7 && chmod 0770 vm430-qa7", "group or others may write", "chmod go-w"},
        {"mkdir vm430-qa7 && chmod 0777 vm430-qa7", "group or others may write", "chmod go-w"},
        {"mkdir elsewhere && ln -s elsewhere vm430-qa7", "not a folder", "rm "},
    };
    if (geteuid() == 0) {
        cases.push_back({"mkdir vm430-qa7 && chown 65534 vm430-qa7", "another user", "rm -r"});
    }
    int index = 0;
    for (const FolderCase& each : cases) {
        SCOPED_TRACE(each.setUp);
        // A runtime folder for each case, so one case's set-up cannot affect the next.
        const QString runtime = Path("runtime") + QString::number(index++);
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_EQ(QProcess::execute(
                      QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("cd \"$0\" && ") + QString::fromLatin1(each.setUp), runtime}),
                  0);
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // XDG_RUNTIME_DIR points the tool at this case's runtime folder.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.remove(QStringLiteral("VM430_QA7_PRIVATE_RUNTIME_DIR"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(VM430_CLI_PROGRAM), {"--json", "doctor"});
        ASSERT_TRUE(tool.waitForFinished(20000));
        ToolRun run;
        run.events = JsonLines(tool.readAllStandardOutput());
        std::vector<Json> folder;
        for (const Json& finding : run.Of("finding")) {
            if (finding["kind"] == "port_folder") {
                folder.push_back(finding);
            }
            EXPECT_NE(finding["kind"], "no_ports") << finding.dump();
        }
        // Exactly one finding about the port folder, giving the reason and a remedy that fits it.
        ASSERT_EQ(folder.size(), 1u);
        EXPECT_NE(folder[0]["message"].get<std::string>().find(each.why), std::string::npos)
            << folder[0].dump();
        EXPECT_NE(folder[0]["remedy"].get<std::string>().find(each.remedy), std::string::npos)
            << folder[0].dump();
        EXPECT_EQ(tool.exitCode(), 1);
    }
}

// The boot loader's wait lasts no longer than the message says.
TEST_F(CliOnSimulators, TheBootLoaderWaitLastsWhatItsMessageSays) {
    StartSim(7, kQuickRestart + QStringList{QStringLiteral("--fault"),
                                            QStringLiteral("silence:boot=identify")});
    const QString firmware = PackedFirmware(1024);
    const ToolRun run = Run({"--json", "update", firmware, "--port", "7"});
    EXPECT_EQ(run.exitCode, 1);
    const Json result = run.ResultOn(7);
    EXPECT_EQ(result["error"], "boot_loader_silent") << result.dump();
    uint32_t awaited = 0;
    for (const Json& progress : run.Of("progress")) {
        if (progress["stage"] == "await_boot_loader") {
            awaited = 1;
        }
    }
    ASSERT_EQ(awaited, 1u);
    const std::string message = result["message"].get<std::string>();
    // Takes the number after the last " in " as seconds: "... in 8.0 s" gives 8.0, since stod
    // stops at the first non-number.
    const size_t in = message.rfind(" in ");
    ASSERT_NE(in, std::string::npos) << message;
    const double said = std::stod(message.substr(in + 4));
    EXPECT_LE(said, 10.0) << message;
    // Identify and the firmware-update command take under 1.5 s; the rest is the wait.
    EXPECT_LE(result["duration_ms"].get<int>(), int(said * 1000) + 1500) << result.dump();
}

// Ctrl+C while set-exciter contacts the module: nothing is written, and the result says so.
TEST_F(CliOnSimulators, SetExciterStopsBeforeWritingOnCtrlC) {
    // Each answer is delayed 40 ms, so the interrupt lands while the tool is still reading.
    StartSim(8, {QStringLiteral("--answer-us"), QStringLiteral("40000")});
    QProcess tool;
    tool.start(QStringLiteral(VM430_CLI_PROGRAM),
               {"--json", "set-exciter", "--port", "8", "--delay-ms", "300"});
    ASSERT_TRUE(tool.waitForStarted(5000));
    // Waits for the first host frame, so the tool has certainly started talking to the module.
    ASSERT_TRUE(AwaitSimSaying(8, "host   ->"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("kill"),
                                {QStringLiteral("-INT"), QString::number(tool.processId())}),
              0);
    ASSERT_TRUE(tool.waitForFinished(20000));
    EXPECT_EQ(tool.exitCode(), 130);
    ToolRun run;
    run.events = JsonLines(tool.readAllStandardOutput());
    EXPECT_EQ(run.ResultOn(8)["ok"], false);
    EXPECT_EQ(run.ResultOn(8)["error"], "interrupted");
    // An exciter frame with one data byte is a write. No such frame may appear, so nothing was
    // written.
    EXPECT_FALSE(QRegularExpression(QStringLiteral("host   -> 0E 01 95"))
                     .match(QString::fromLatin1(SimLog(8)))
                     .hasMatch())
        << SimLog(8).toStdString();
}

}  // namespace
}  // namespace vm430
