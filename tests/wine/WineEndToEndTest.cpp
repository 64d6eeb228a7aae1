// The Windows build under Wine: vm430-qa7.exe against vm430-sim processes on pseudo-terminals
// linked as COM ports in the Wine prefix, DFU.dll loaded by a Windows caller, and the unit
// tests built as a Windows program. Every outcome of the Windows tool is held against the
// Linux build's on the same module. Runs only inside scripts/wine-run, which keeps Wine away
// from the machine's serial devices; each test checks that first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "PortFolder.h"
#include "support/FirmwareFiles.h"
#include "support/SimulatorProcesses.h"
#include "support/ToolRun.h"

namespace vm430 {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

QString WindowsProgram(const char* name) {
    return QStringLiteral(VM430_WINDOWS_BIN "/") + QLatin1String(name);
}

// What stands in the way of running Wine here, or empty: a ttyS device that is not the null
// device, or a COM link of the prefix that leads to one.
std::string ConsoleGuardBreach() {
    struct stat null {};
    if (stat("/dev/null", &null) != 0) {
        return "no /dev/null";
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error)) {
        struct stat device {};
        const std::string name = entry.path().filename().string();
        if (name.starts_with("ttyS") && stat(entry.path().c_str(), &device) == 0 &&
            device.st_rdev != null.st_rdev) {
            return entry.path().string() + " is not the null device";
        }
    }
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || std::getenv("VM430_WINE") == nullptr) {
        return "not run by scripts/wine-run (no WINEPREFIX or VM430_WINE)";
    }
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(prefix) / "dosdevices", error)) {
        const std::string name = entry.path().filename().string();
        const fs::path target = fs::weakly_canonical(entry.path(), error);
        if (name.starts_with("com") && target.string().starts_with("/dev/ttyS")) {
            return entry.path().string() + " leads to " + target.string();
        }
    }
    return {};
}

TEST(WineGuard, EveryTtySIsTheNullDeviceAndNoComLinkLeadsToOne) {
    EXPECT_EQ(ConsoleGuardBreach(), "");
}

enum class Build { Linux, Windows };

class WineOnSimulators : public testing::Test {
protected:
    void SetUp() override {
        const std::string breach = ConsoleGuardBreach();
        ASSERT_EQ(breach, "") << "Wine is not started outside scripts/wine-run";
        ASSERT_TRUE(folder_.isValid());
    }
    ~WineOnSimulators() override {
        for (int com : std::set<int>(coms_.begin(), coms_.end())) {
            RemoveComLink(com);
        }
    }

    static fs::path ComLink(int com) {
        return fs::path(std::getenv("WINEPREFIX")) / "dosdevices" / ("com" + std::to_string(com));
    }

    // A simulated module on COMn for both builds: the Linux tool finds it in the port folder,
    // Wine through a COM link of the prefix to that folder's link, which a simulator that
    // plugs in a new line after a hang-up points at its new device.
    void StartSim(int com, const QStringList& arguments = {}) {
        sims_.Start(com, arguments);
        RemoveComLink(com);
        fs::create_symlink(fs::path(PortFolderPath()) / ("COM" + std::to_string(com)),
                           ComLink(com));
        coms_.push_back(com);
    }

    void StopSim(int com) {
        sims_.Stop(com);
        RemoveComLink(com);
    }

    static void RemoveComLink(int com) {
        std::error_code error;
        fs::remove(ComLink(com), error);
    }

    QByteArray SimLog(int com) { return sims_.Log(com); }

    // The tool of either build with the same arguments; a file argument (an absolute path)
    // reaches the Windows tool through Wine's drive Z:, which is the root folder.
    static ToolRun Run(Build build, const QStringList& arguments, int timeoutMs = 120000) {
        const bool json = arguments.contains(QStringLiteral("--json"));
        if (build == Build::Linux) {
            return RunTool(QStringLiteral(VM430_CLI_PROGRAM), arguments, json, timeoutMs);
        }
        QStringList windows{WindowsProgram("vm430-qa7.exe")};
        for (const QString& argument : arguments) {
            windows << (argument.startsWith('/') ? QStringLiteral("Z:") + argument : argument);
        }
        return RunTool(QString::fromLocal8Bit(std::getenv("VM430_WINE")), windows, json, timeoutMs);
    }

    // The same command by both builds, each against a fresh simulator on COMn started with
    // the same arguments: the outcomes must agree.
    std::map<Build, ToolRun> BothAgainstFreshSims(int com, const QStringList& simArguments,
                                                  const QStringList& arguments) {
        std::map<Build, ToolRun> runs;
        for (Build build : {Build::Windows, Build::Linux}) {
            StartSim(com, simArguments);
            runs[build] = Run(build, arguments);
            StopSim(com);
        }
        return runs;
    }

    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    QString PackedFirmware(int size, const char* version) {
        return SimulatorProcesses::PackFirmware(Path("firmware.zfw"), size, version);
    }

    QTemporaryDir folder_;
    SimulatorProcesses sims_;
    std::vector<int> coms_;  // those with a COM link in the prefix
};

Json Exciter(int delayMs, const char* id, bool enabled) {
    return {{"delay_ms", delayMs}, {"id", id}, {"enabled", enabled}};
}

void ExpectSameOutcome(const ToolRun& windows, const ToolRun& linux) {
    EXPECT_EQ(windows.exitCode, linux.exitCode) << windows.Said() << linux.Said();
    EXPECT_EQ(windows.Outcomes(), linux.Outcomes()) << windows.Said() << linux.Said();
}

TEST_F(WineOnSimulators, ScanFindsTwoModulesAndTellsTheSilentPortAsLinuxDoes) {
    StartSim(3);
    StartSim(4, {QStringLiteral("--sn"), QStringLiteral("QA7012AB")});
    StartSim(5, {QStringLiteral("--fault"), QStringLiteral("silence")});
    const QStringList scan = {"--json", "scan", "--port", "3-6"};
    const ToolRun windows = Run(Build::Windows, scan);
    EXPECT_EQ(windows.exitCode, 0) << windows.Said();
    ASSERT_EQ(windows.Of("result").size(), 4u) << windows.Said();
    EXPECT_EQ(windows.ResultOn(3)["sn"], "QA701F2C");
    EXPECT_EQ(windows.ResultOn(3)["version"], "VM430-QA7 V1.00");
    EXPECT_EQ(windows.ResultOn(4)["sn"], "QA7012AB");
    EXPECT_EQ(windows.ResultOn(5)["error"], "silence");
    EXPECT_EQ(windows.ResultOn(6)["error"], "port_missing");
    EXPECT_EQ(SimLog(5).count("host   -> 0E 00 91 00 9F 0D"), 2) << "two S/N attempts";
    ExpectSameOutcome(windows, Run(Build::Linux, scan));
}

TEST_F(WineOnSimulators, InfoReadsExciterAndUserDataAsLinuxDoes) {
    StartSim(2);
    const QStringList info = {"--json", "info", "--port", "2", "--user"};
    const ToolRun windows = Run(Build::Windows, info);
    EXPECT_EQ(windows.exitCode, 0) << windows.Said();
    const Json result = windows.ResultOn(2);
    EXPECT_EQ(result["sn"], "QA701F2C");
    EXPECT_EQ(result["exciter"], Exciter(500, "1F2C", true));
    ASSERT_EQ(result["banks"].size(), 16u) << result.dump();
    EXPECT_EQ(result["banks"][15], "User bank 16");
    ASSERT_EQ(result["pexora"].size(), 8u);
    EXPECT_EQ(result["pexora"][7], "Pexora entry 8");
    const ToolRun linux = Run(Build::Linux, info);
    ExpectSameOutcome(windows, linux);
    for (const char* key : {"sn", "version", "exciter", "banks", "pexora"}) {
        EXPECT_EQ(result[key], linux.ResultOn(2)[key]) << key;
    }
}

// set-exciter with its read-back, then factory-default, by each build on a module of its own.
TEST_F(WineOnSimulators, SetExciterAndFactoryDefaultChangeTheModuleAsLinuxDoes) {
    const std::vector<QStringList> steps = {
        {"--json", "set-exciter", "--delay-ms", "300", "--disable"},
        {"--json", "set-exciter", "--id", "a0"},
        {"--json", "factory-default"},
    };
    std::map<Build, std::vector<ToolRun>> runs;
    for (Build build : {Build::Windows, Build::Linux}) {
        const int com = build == Build::Windows ? 2 : 3;
        StartSim(com);
        for (const QStringList& step : steps) {
            runs[build].push_back(Run(build, step + QStringList{"--port", QString::number(com)}));
        }
    }
    const std::vector<ToolRun>& windows = runs[Build::Windows];
    EXPECT_EQ(windows[0].exitCode, 0) << windows[0].Said();
    EXPECT_EQ(windows[0].ResultOn(2)["exciter_before"], Exciter(500, "1F2C", true));
    EXPECT_EQ(windows[0].ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));
    EXPECT_EQ(windows[1].ResultOn(2)["exciter_after"], Exciter(300, "00A0", false));
    EXPECT_EQ(windows[2].ResultOn(2)["exciter_after"], Exciter(300, "1F2C", false));
    EXPECT_TRUE(SimLog(2).contains("host   -> 0E 04 99 01")) << "the factory-default command";
    for (size_t step = 0; step < steps.size(); ++step) {
        const ToolRun& linux = runs[Build::Linux][step];
        EXPECT_EQ(windows[step].exitCode, linux.exitCode) << steps[step].join(' ').toStdString();
        EXPECT_EQ(windows[step].ResultOn(2)["exciter_after"], linux.ResultOn(3)["exciter_after"]);
    }
}

TEST_F(WineOnSimulators, InspectTellsWhatLinuxTells) {
    const std::vector<uint8_t> image = CountingImage(kMaxImageLength + 100);
    QFile file(Path("long.zfw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ZfwFile(image));
    file.close();
    const QStringList inspect = {"--json", "inspect", Path("long.zfw")};
    const ToolRun windows = Run(Build::Windows, inspect);
    const ToolRun linux = Run(Build::Linux, inspect);
    EXPECT_EQ(windows.exitCode, 0) << windows.Said();
    ASSERT_EQ(windows.Of("inspect").size(), 1u) << windows.Said();
    ASSERT_EQ(linux.Of("inspect").size(), 1u) << linux.Said();
    const Json found = windows.Of("inspect")[0];
    EXPECT_EQ(found["image_length"], kMaxImageLength);
    EXPECT_EQ(found["ignored_bytes"], 100);
    for (const char* key : {"magic", "image_length", "longer_than_module_takes", "ignored_bytes",
                            "checksum", "image_sha256"}) {
        EXPECT_EQ(found[key], linux.Of("inspect")[0][key]) << key;
    }
}

TEST_F(WineOnSimulators, UpdatesTwoModulesAtOnceAndRecordsBoth) {
    StartSim(1, kQuickRestart);
    StartSim(2, kQuickRestart);
    const QString firmware = PackedFirmware(2048, "VM430-QA7 V1.23");
    const ToolRun windows = Run(Build::Windows, {"--json", "--record", Path("record.jsonl"),
                                                 "update", firmware, "--port", "1,2"});
    EXPECT_EQ(windows.exitCode, 0) << windows.Said();
    for (int com : {1, 2}) {
        const Json result = windows.ResultOn(com);
        EXPECT_EQ(result["ok"], true) << result.dump();
        EXPECT_EQ(result["version_before"], "VM430-QA7 V1.00");
        EXPECT_EQ(result["version_after"], "VM430-QA7 V1.23");
    }
    QFile record(Path("record.jsonl"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    std::vector<Json> lines = JsonLines(record.readAll());
    ASSERT_EQ(lines.size(), 2u);
    std::set<int> ports;
    for (Json& line : lines) {
        EXPECT_EQ(line["op"], "update");
        EXPECT_EQ(line["version_after"], "VM430-QA7 V1.23");
        ports.insert(line.value("port", 0));
    }
    EXPECT_EQ(ports, (std::set<int>{1, 2}));

    StopSim(1);
    StopSim(2);
    StartSim(1, kQuickRestart);
    StartSim(2, kQuickRestart);
    ExpectSameOutcome(windows, Run(Build::Linux, {"--json", "update", firmware, "--port", "1,2"}));
}

// Refusals come before a port is opened, with the same exit code on both builds.
TEST_F(WineOnSimulators, UsageErrorsExitAsOnLinuxBeforeAnythingIsSent) {
    StartSim(3);
    const std::vector<QStringList> refused = {
        {"set-exciter", "--port", "3", "--delay-ms", "90"},
        {"set-exciter", "--port", "3", "--id", "XYZ"},
        {"set-exciter", "--port", "3"},
        {"info", "--port", "0"},
        {"info", "--port", "257"},
        {"scan", "--port", "1,x"},
        {"update", Path("missing.zfw"), "--port", "3"},
        {"--record", Path("no-such-folder/record.jsonl"), "scan", "--port", "3"},
    };
    for (const QStringList& arguments : refused) {
        const ToolRun windows = Run(Build::Windows, arguments);
        EXPECT_EQ(windows.exitCode, 2) << arguments.join(' ').toStdString() << windows.Said();
        EXPECT_TRUE(windows.out.isEmpty()) << windows.Said();
        EXPECT_EQ(windows.exitCode, Run(Build::Linux, arguments).exitCode);
    }
    EXPECT_FALSE(SimLog(3).contains("host")) << SimLog(3).toStdString();
}

// A line fault on the module, and the command it spoils: both builds must end the same way.
struct LineFault {
    const char* rule;
    const char* command;  // info, set-exciter or update
    const char* error;    // what the Linux build reports, as a check on the table itself
};

void PrintTo(const LineFault& fault, std::ostream* out) {
    *out << fault.rule << " " << fault.command;
}

class WineUnderLineFaults : public WineOnSimulators,
                            public testing::WithParamInterface<LineFault> {};

TEST_P(WineUnderLineFaults, EndsAsTheLinuxBuildEnds) {
    const LineFault& fault = GetParam();
    QStringList arguments{"--json", fault.command, "--port", "2"};
    if (QLatin1String(fault.command) == QLatin1String("set-exciter")) {
        arguments << "--delay-ms"
                  << "300";
    } else if (QLatin1String(fault.command) == QLatin1String("update")) {
        arguments.insert(2, PackedFirmware(2048, "VM430-QA7 V1.23"));
    }
    const std::map<Build, ToolRun> runs = BothAgainstFreshSims(
        2, kQuickRestart + QStringList{QStringLiteral("--fault"), QLatin1String(fault.rule)},
        arguments);
    const ToolRun& windows = runs.at(Build::Windows);
    const ToolRun& linux = runs.at(Build::Linux);
    EXPECT_EQ(linux.Outcomes()[2], fault.error) << linux.Said();
    ExpectSameOutcome(windows, linux);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WineUnderLineFaults,
    testing::Values(
        LineFault{"silence", "info", "silence"}, LineFault{"checksum", "info", "bad_checksum"},
        LineFault{"length", "info", "wrong_length"}, LineFault{"stray", "info", "silence"},
        LineFault{"trickle:gap=5", "info", "ok"}, LineFault{"gap:gap=100", "info", "ok"},
        LineFault{"gap:gap=600", "info", "silence"}, LineFault{"stream", "info", "answer_too_long"},
        LineFault{"hangup:cmd=0x92", "info", "port_lost"},
        LineFault{"refuse:cmd=0x95:sub=6", "set-exciter", "readback_mismatch"},
        LineFault{"misstore:cmd=0x95:sub=6", "set-exciter", "readback_mismatch"},
        LineFault{"damage:block=1:times=1", "update", "ok"},
        LineFault{"restart:block=1:times=1", "update", "ok"},
        LineFault{"refuse:boot=begin", "update", "download_failed"}));

// DFU.dll loaded by name by a Windows program, which makes the three calls against the module
// on COM1; the module then reports the version of the image it was given.
TEST_F(WineOnSimulators, ADfuCallerLoadsTheDllAndDownloadsThroughItsThreeEntryPoints) {
    StartSim(1, kQuickRestart);
    QProcess loader;
    loader.setWorkingDirectory(QStringLiteral(VM430_WINDOWS_BIN));
    loader.start(QString::fromLocal8Bit(std::getenv("VM430_WINE")),
                 {WindowsProgram("DfuLoader.exe")});
    ASSERT_TRUE(loader.waitForFinished(120000));
    const QByteArray said = loader.readAllStandardOutput() + loader.readAllStandardError();
    EXPECT_EQ(loader.exitCode(), 0) << "a bit for each call that failed:\n" << said.toStdString();
    EXPECT_EQ(SimLog(1).count("host   -> B5 04"), 5) << "each of the five blocks once";

    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 7);
    }
    const ToolRun info = Run(Build::Linux, {"--json", "info", "--port", "1"});
    EXPECT_EQ(info.ResultOn(1)["version"],
              QString::asprintf("VM430-QA7 #%04X", ImageSum(image)).toStdString())
        << info.Said();
}

// The tests that need no Qt, built as a Windows program: any failure among them fails here.
TEST_F(WineOnSimulators, TheUnitTestsBuiltForWindowsPass) {
    QProcess tests;
    tests.setProcessChannelMode(QProcess::MergedChannels);
    tests.start(QString::fromLocal8Bit(std::getenv("VM430_WINE")),
                {WindowsProgram("core_tests.exe"), QStringLiteral("--gtest_brief=1")});
    ASSERT_TRUE(tests.waitForFinished(600000));
    const QByteArray said = tests.readAll();
    EXPECT_EQ(tests.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tests.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("[  PASSED  ]")) << said.toStdString();
}

}  // namespace
}  // namespace vm430
