// The command-line tool's parts on their own: port lists, the command line's checks, the
// shapes of its JSON and record lines, its exit status and its interruptible pauses.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "ExitCode.h"
#include "FileSettingsStore.h"
#include "InterruptibleClock.h"
#include "Options.h"
#include "PortJobs.h"
#include "PortList.h"
#include "Record.h"
#include "support/FakePlatform.h"

namespace vm430::cli {
namespace {

// Ports run from 1 to 16. A list may mix single numbers and ranges. A repeat is dropped where it
// appears again, so "9,1-3,2" keeps 9 first and gives {9, 1, 2, 3}, and a range whose ends match
// yields one port.
TEST(PortList, TakesNumbersListsAndRanges) {
    const struct {
        const char* text;
        std::vector<int> ports;
    } accepted[] = {
        {"3", {3}},   {"1,4,7", {1, 4, 7}},      {"1-8", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"16", {16}}, {"9,1-3,2", {9, 1, 2, 3}}, {"5-5", {5}},
    };
    for (const auto& [text, ports] : accepted) {
        std::string error;
        const std::optional<std::vector<int>> parsed = ParsePortList(text, error);
        // ASSERT ends the test on a refusal, so the dereference below never meets an empty
        // optional; the parser's error text is printed to say why.
        ASSERT_TRUE(parsed) << text << ": " << error;
        EXPECT_EQ(*parsed, ports) << text;
    }
    // Each of these must fail and leave a reason: empty items, out-of-range or reversed ends,
    // letters, a leading sign, a dangling dash, spaces, a port name instead of a number, and a
    // number too large for an int.
    for (const char* text : {"", "0", "17", "1-17", "0-3", "8-1", "1,,2", "a", "3a", "-3", "1-",
                             "COM3", " 3", "1, 2", "99999999999"}) {
        std::string error;
        EXPECT_FALSE(ParsePortList(text, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Runs the parser with throwaway streams. Normal output is dropped and, when err is given,
// whatever the parser wrote to its error stream is handed back for checks.
Parsed Parse(std::vector<std::string> arguments, std::string* err = nullptr) {
    std::ostringstream out;
    std::ostringstream errors;
    Parsed parsed = ParseArguments(arguments, out, errors);
    if (err != nullptr) {
        *err = errors.str();
    }
    return parsed;
}

TEST(CommandLine, AcceptsEachCommandWithItsOptions) {
    // --json is accepted ahead of the command name, and the range after --port is expanded into
    // its three ports.
    const Parsed update = Parse({"--json", "update", "fw.zfw", "--port", "1-3", "--record", "r"});
    ASSERT_TRUE(update.invocation);
    EXPECT_EQ(update.invocation->command, Command::Update);
    EXPECT_EQ(update.invocation->ports, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(update.invocation->file, "fw.zfw");
    EXPECT_EQ(update.invocation->recordPath, "r");
    EXPECT_TRUE(update.invocation->json);

    const Parsed set =
        Parse({"set-exciter", "--port", "4", "--delay-ms", "2500", "--id", "0x1f2c", "--disable"});
    ASSERT_TRUE(set.invocation);
    // The delay is held in 10 ms steps, so 2500 ms becomes 250; ExciterJson further down turns a
    // stored 50 back into 500 ms.
    EXPECT_EQ(set.invocation->exciter.delay, 250);
    // The id is read as hexadecimal, here with a 0x prefix and further down without one.
    EXPECT_EQ(set.invocation->exciter.id, 0x1F2C);
    EXPECT_EQ(set.invocation->exciter.enabled, false);

    const Parsed keep = Parse({"set-exciter", "--id", "ffff"});
    ASSERT_TRUE(keep.invocation);
    EXPECT_TRUE(keep.invocation->ports.empty()) << "the stored port is chosen later";
    // Settings that were not given stay empty optionals rather than taking defaults, which lets
    // Merged keep the module's current values.
    EXPECT_FALSE(keep.invocation->exciter.delay);
    EXPECT_FALSE(keep.invocation->exciter.enabled);

    const Parsed all = Parse({"update", "fw.zfw", "--all"});
    ASSERT_TRUE(all.invocation);
    EXPECT_TRUE(all.invocation->allPorts);
    EXPECT_TRUE(Parse({"info", "--port", "2", "--user"}).invocation->userData);
}

TEST(CommandLine, RefusesBadInputWithExitTwoAndAReason) {
    // From these cases: the id must fit 1 to FFFF, and the delay must be a plain multiple of 10
    // (305 and 5e2 fail) within limits that shut out 90 and 2510. Enable and disable exclude each
    // other, info takes one port, and set-exciter with only a port is refused. Update needs both a
    // file and exactly one of --port or --all.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"frobnicate"},
        {"scan", "--frobnicate"},
        {"scan", "--port", "0"},
        {"scan", "--port", "17"},
        {"scan", "--port", "2-1"},
        {"info", "--port", "1,2"},
        {"set-exciter", "--port", "3"},
        {"set-exciter", "--delay-ms", "90"},
        {"set-exciter", "--delay-ms", "2510"},
        {"set-exciter", "--delay-ms", "305"},
        {"set-exciter", "--delay-ms", "5e2"},
        {"set-exciter", "--id", "0"},
        {"set-exciter", "--id", "10000"},
        {"set-exciter", "--id", "12G4"},
        {"set-exciter", "--id", "-1"},
        {"set-exciter", "--enable", "--disable"},
        {"update", "fw.zfw"},
        {"update", "--port", "3"},
        {"update", "fw.zfw", "--port", "3", "--all"},
        {"inspect"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::string err;
        const Parsed parsed = Parse(arguments, &err);
        const std::string line = testing::PrintToString(arguments);
        EXPECT_FALSE(parsed.invocation) << line;
        EXPECT_EQ(parsed.exitCode, kExitUsage) << line;
        // Every refusal also writes a message to the error stream, prefixed with the program name.
        EXPECT_NE(err.find("vm430-qa7: "), std::string::npos) << line << err;
    }
}

// Help, including a command's own help, and version both finish with success, yet leave no
// invocation to run.
TEST(CommandLine, HelpAndVersionExitWithZero) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"update", "--help"}, {"--version"}}) {
        const Parsed parsed = Parse(arguments);
        EXPECT_FALSE(parsed.invocation);
        EXPECT_EQ(parsed.exitCode, kExitDone);
    }
}

// StoredPort reads ScanCommNo and returns 0 when there is no usable port: a missing file, a number
// outside 1 to 16 such as 17, or a value written as text.
TEST(StoredPort, IsTheWindowsScanCommNoWhenItIsAComNumber) {
    const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("settings.reg"));
    FileSettingsStore store(path.toStdString());
    EXPECT_EQ(StoredPort(store), 0) << "no file";
    ASSERT_TRUE(store.WriteInteger("ScanCommNo", 7));
    EXPECT_EQ(StoredPort(store), 7);
    ASSERT_TRUE(store.WriteInteger("ScanCommNo", 17));
    EXPECT_EQ(StoredPort(store), 0);
    ASSERT_TRUE(store.WriteText("ScanCommNo", "3"));
    EXPECT_EQ(StoredPort(store), 0) << "a text is not a port";

    // A choice of port 7 whose stored port is also 7. The stored port gets
    // kStoredPortScanAttempts, and any other port gets the plain kScanAttempts.
    const PortChoice choice{{7}, 7};
    EXPECT_EQ(choice.AttemptsFor(7), kStoredPortScanAttempts);
    EXPECT_EQ(choice.AttemptsFor(8), kScanAttempts);
}

TEST(ResultShape, CarriesTheFieldsScriptsRelyOn) {
    // A Done outcome's fields are copied to the top level of the result event, beside event, op,
    // port, ok and duration_ms.
    PortOutcome done{PortOutcome::Kind::Done,
                     {{"sn", "QA701F2C"}, {"exciter", ExciterJson({50, 0x0A2C, true})}},
                     {},
                     {}};
    const Event ok = ResultEvent("info", 3, done, 812);
    EXPECT_EQ(ok["event"], "result");
    EXPECT_EQ(ok["op"], "info");
    // The port must be a JSON integer, not a string holding digits.
    EXPECT_TRUE(ok["port"].is_number_integer());
    EXPECT_EQ(ok["port"], 3);
    EXPECT_EQ(ok["ok"], true);
    EXPECT_FALSE(ok.contains("error"));
    // ExciterJson renders 10 ms steps as milliseconds (50 becomes 500) and the id as four
    // upper-case hex digits, zero-padded as in 0A2C.
    EXPECT_EQ(ok["exciter"], Event({{"delay_ms", 500}, {"id", "0A2C"}, {"enabled", true}}));
    EXPECT_EQ(ok["duration_ms"], 812);

    // A no-module outcome built from a reason reports ok false, the reason's code as error,
    // Describe's text as message, and no_module true.
    const Event silent = ResultEvent("scan", 5, PortOutcome::NoModuleFrom({Reason::Silence}), 700);
    EXPECT_EQ(silent["ok"], false);
    EXPECT_EQ(silent["error"], "silence");
    EXPECT_EQ(silent["message"], Describe({Reason::Silence}));
    EXPECT_EQ(silent["no_module"], true);

    // A plain failure carries its own code as error and leaves no_module out altogether instead of
    // setting it false.
    const Event mismatch = ResultEvent(
        "set-exciter", 2, PortOutcome::Failed("readback_mismatch", "held 310 ms", {}), 1);
    EXPECT_EQ(mismatch["error"], "readback_mismatch");
    EXPECT_FALSE(mismatch.contains("no_module"));
}

TEST(RecordShape, KeepsTheServiceFieldsAndLeavesUserDataOut) {
    const Event result = {{"event", "result"},
                          {"op", "update"},
                          {"port", 4},
                          {"sn", "QA701F2C"},
                          {"version_before", "VM430-QA7 V1.00"},
                          {"version_after", "VM430-QA7 V1.10"},
                          {"image_sha256", "ab12"},
                          {"attempts", 1},
                          {"banks", {"secret"}},
                          {"ok", true},
                          {"duration_ms", 5012}};
    // RecordLine takes the time and tool version as arguments, so the test can pin them, and keeps
    // only a fixed list of service fields.
    const Event line = RecordLine(result, "2026-12-13T06:00:00.000Z", "0.7.11");
    // Comparing the whole key list checks the order too. Time and tool_version lead, and ok comes
    // last even though the result holds it before duration_ms. Event and banks are dropped.
    const std::vector<std::string> keys = {
        "time",          "tool_version", "op",       "port",        "sn", "version_before",
        "version_after", "image_sha256", "attempts", "duration_ms", "ok"};
    std::vector<std::string> got;
    for (const auto& [key, value] : line.items()) {
        got.push_back(key);
    }
    EXPECT_EQ(got, keys);
    EXPECT_EQ(line["port"], 4);
    EXPECT_EQ(line["time"], "2026-12-13T06:00:00.000Z");
}

TEST(RecordShape, TimeIsUtcInIso8601) {
    const std::string now = UtcNow();
    // 24 characters fit YYYY-MM-DDTHH:MM:SS.mmmZ: a date, a time to the millisecond and the Z for
    // UTC.
    ASSERT_EQ(now.size(), 24u) << now;
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], 'T');
    EXPECT_EQ(now.back(), 'Z');
}

TEST(JsonLine, ReplacesBytesThatAreNotUtf8) {
    const Event event = {{"sn", std::string("QA7\xff\xfe")}};
    // Each invalid byte becomes its own U+FFFD replacement character, the three bytes EF BF BD, so
    // the line stays valid UTF-8.
    EXPECT_EQ(JsonLine(event), "{\"sn\":\"QA7\xef\xbf\xbd\xef\xbf\xbd\"}");
}

// Two writers at once, as two runs on one record file: every line arrives whole.
TEST(RecordFile, LinesOfWritersAtOnceStayWhole) {
    const QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("record.jsonl")).toStdString();
    constexpr int kLines = 300;
    // Each thread opens its own LineFile on the same path, as a separate run would, and appends
    // 300 lines of 700 copies of one letter.
    const auto writer = [&](char mark) {
        std::string error;
        const std::unique_ptr<LineFile> file = OpenLineFile(path, error);
        ASSERT_TRUE(file) << error;
        const std::string line(700, mark);
        for (int i = 0; i < kLines; ++i) {
            ASSERT_TRUE(file->AppendLine(line));
        }
    };
    std::thread first(writer, 'a');
    std::thread second(writer, 'b');
    first.join();
    second.join();
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Splitting on the newline leaves one empty piece after the final line, hence 2 * 300 + 1 =
    // 601.
    ASSERT_EQ(lines.size(), 2 * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    for (int i = 0; i < 2 * kLines; ++i) {
        const QByteArray& line = lines[i];
        ASSERT_EQ(line.size(), 700) << i;
        // A 700-byte line whose bytes all equal its first shows that no line was cut and no other
        // writer's bytes got mixed in.
        EXPECT_EQ(line.count(line[0]), 700) << i;
    }
}

TEST(RecordFile, AFolderThatIsNotThereIsSaid) {
    std::string error;
    // The folder is not made for the file; opening fails and gives a reason.
    EXPECT_FALSE(OpenLineFile("/nonexistent-folder/record.jsonl", error));
    EXPECT_FALSE(error.empty());
}

TEST(ExitStatus, FollowsWhatEachPortCameTo) {
    using Kind = PortOutcome::Kind;
    const struct {
        std::vector<Kind> kinds;
        bool noModuleFails;
        bool interrupted;
        int status;
    } cases[] = {
        {{Kind::Done, Kind::NoModule}, false, false, kExitDone},
        {{Kind::NoModule, Kind::NoModule}, false, false, kExitNoModule},
        {{Kind::Done, Kind::NoModule}, true, false, kExitFailed},
        {{Kind::Done, Kind::Failed, Kind::Done}, true, false, kExitFailed},
        {{Kind::Done, Kind::Skipped}, false, false, kExitDone},
        {{Kind::Skipped, Kind::Skipped}, false, false, kExitNoModule},
        {{}, false, false, kExitNoModule},
        {{Kind::Done}, true, true, kExitInterrupted},
    };
    // From the cases: NoModule ports don't spoil a run with a Done port unless noModuleFails is
    // set. In the cases shown, Skipped behaves like NoModule, and a run with no Done port, even an
    // empty one, gives kExitNoModule. A Failed port gives kExitFailed, and interrupted gives
    // kExitInterrupted even when every port is Done.
    for (const auto& each : cases) {
        EXPECT_EQ(ExitStatusOf(each.kinds, each.noModuleFails, each.interrupted), each.status)
            << testing::PrintToString(each.kinds.size()) << " " << each.status;
    }
}

TEST(InterruptibleClock, APauseEndsWithinASliceOfTheStop) {
    VirtualClock base;
    bool stop = false;
    // The wrapper sleeps the base clock in slices of at most kSliceMs and asks the stop predicate
    // between them.
    InterruptibleClock clock(base, [&] { return stop; });
    clock.Sleep(5000);
    EXPECT_EQ(base.NowMs(), 5000u) << "without a stop the whole pause passes";
    // The hook runs on each base sleep, checks the slice size and raises the stop once base time
    // reaches 5100.
    base.OnSleep = [&](uint32_t ms) {
        EXPECT_LE(ms, InterruptibleClock::kSliceMs);
        stop = base.NowMs() >= 5100;
    };
    clock.Sleep(5000);
    // The pause halts one slice after the stop is raised, at 5110, instead of running on to 10000.
    EXPECT_EQ(base.NowMs(), 5110u);
    clock.Sleep(200);
    EXPECT_EQ(base.NowMs(), 5110u) << "once stopped, pauses pass at once";
}

TEST(MergedExciter, KeepsWhatIsNotGiven) {
    const ExciterSettings current{50, 0x1F2C, true};
    // Empty optionals keep the current value for each field, while a given value, even false,
    // replaces it.
    EXPECT_EQ(Merged(current, {}), current);
    EXPECT_EQ(Merged(current, {30, std::nullopt, false}), (ExciterSettings{30, 0x1F2C, false}));
    EXPECT_EQ(Merged(current, {std::nullopt, 0x0001, std::nullopt}),
              (ExciterSettings{50, 0x0001, true}));
}

}  // namespace
}  // namespace vm430::cli
