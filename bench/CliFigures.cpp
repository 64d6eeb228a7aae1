#include "CliFigures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>

#include "SimProcess.h"

namespace vm430::bench {
namespace {

constexpr int kModules = 8;
constexpr int kScanRuns = 7;
constexpr int kUpdateRuns = 3;
constexpr double kScanTarget = 1.3;
constexpr double kUpdateTarget = 1.25;

using Sims = std::vector<std::unique_ptr<SimProcess>>;

// A command line of the tool and the exit status it must end with.
struct Run {
    QStringList arguments;
    int status;
};

// Modules on COM1 to COM8, silent ports (a simulator that never answers) on COM9 to COM16.
bool StartSims(const QString& binDir, Sims& sims) {
    for (int com = 1; com <= 2 * kModules; ++com) {
        QStringList arguments = {"--com", QString::number(com), "--quiet"};
        if (com > kModules) {
            arguments << "--fault"
                      << "silence";
        }
        sims.push_back(std::make_unique<SimProcess>(binDir + "/vm430-sim", arguments));
        if (!sims.back()->Ready()) {
            std::fprintf(stderr, "vm430-sim on COM%d did not start\n", com);
            return false;
        }
    }
    return true;
}

// The wall time of one run of the tool, start to exit; negative when it did not exit as expected.
double TimedRun(const QString& program, const Run& run) {
    QProcess tool;
    const SteadyTime start = std::chrono::steady_clock::now();
    tool.start(program, run.arguments);
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != run.status) {
        std::fprintf(stderr, "vm430-qa7 %s: exit %d\n%s",
                     run.arguments.join(' ').toLocal8Bit().data(), tool.exitCode(),
                     tool.readAllStandardError().data());
        return -1;
    }
    return MsBetween(start, std::chrono::steady_clock::now());
}

// Both commands in turn, so that a change of the machine's load falls on both alike; the
// one-port command is the floor.
std::optional<Figure> Compare(const char* name, const QString& program, const Run& one,
                              const Run& many, int runs, double target) {
    std::vector<double> ones;
    std::vector<double> manys;
    for (int run = 0; run < runs; ++run) {
        const double oneMs = TimedRun(program, one);
        const double manyMs = TimedRun(program, many);
        if (oneMs < 0 || manyMs < 0) {
            return std::nullopt;
        }
        ones.push_back(oneMs);
        manys.push_back(manyMs);
    }
    return Figure{name, Median(ones), Median(manys), target};
}

std::optional<QString> PackFirmware(const QString& binDir, const QTemporaryDir& folder) {
    const QString path = folder.filePath(QStringLiteral("bench.zfw"));
    QProcess pack;
    pack.start(binDir + "/vm430-sim", {"pack", "--size", "13312", path});
    if (!pack.waitForFinished(10000) || pack.exitCode() != 0) {
        return std::nullopt;
    }
    return path;
}

}  // namespace

std::vector<Figure> MeasureCliFigures(const QString& binDir) {
    Sims sims;
    QTemporaryDir folder;
    const std::optional<QString> firmware = PackFirmware(binDir, folder);
    if (!firmware || !StartSims(binDir, sims)) {
        return {};
    }
    const QString tool = binDir + "/vm430-qa7";
    const std::optional<Figure> scan =
        Compare("vm430-qa7 scan: 16 ports (8 modules, 8 silent) / 1 silent", tool,
                {{"scan", "--port", "9"}, 3}, {{"scan"}, 0}, kScanRuns, kScanTarget);
    const std::optional<Figure> update =
        Compare("vm430-qa7 update: 8 modules at once / 1 module", tool,
                {{"update", *firmware, "--port", "1"}, 0},
                {{"update", *firmware, "--port", "1-8"}, 0}, kUpdateRuns, kUpdateTarget);
    if (!scan || !update) {
        return {};
    }
    return {*scan, *update};
}

}  // namespace vm430::bench
