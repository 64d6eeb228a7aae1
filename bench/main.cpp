// scripts/bench: the tool's speed against the simulated module, each figure as a ratio to the
// floor that the line and the protocol's own pauses set, and the processor time it takes. The
// single steps (a transaction, a port's open and close, a repaint) are measured with Google
// Benchmark; a scan, a download and the start-up are timed whole.
// scripts/bench --soak [N]: N rounds (1000 unless given) of a scan and Set Exciter, watching
// the tool's memory and open files for leaks.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>

#include "BenchWindow.h"
#include "CliFigures.h"
#include "Components.h"
#include "Download.h"
#include "Figures.h"
#include "ModuleEngine.h"
#include "ProcessUsage.h"
#include "SimProcess.h"
#include "Soak.h"
#include "StartUp.h"
#include "WindowScan.h"

namespace vm430::bench {
namespace {

constexpr int kCom = 16;
constexpr double kAnswerMs = 0.5;
constexpr int kSoakRounds = 1000;

double ByteMs() {
    return double(sim::ModuleEngine::kByteNs) / 1e6;
}

// The most memory the bench has held: the tool's window through every figure above, with the
// bench's own small share on top.
Tally PeakMemory() {
    constexpr double kLimitMb = 80;
    const std::optional<uint64_t> peak = PeakResidentBytes();
    if (!peak) {
        return {"peak resident memory, MB (the system did not say)", 1e9, kLimitMb};
    }
    return {"peak resident memory, MB (the window, scans and download)", double(*peak) / 1e6,
            kLimitMb};
}

// The speed figures against the simulator; true when each meets its target.
bool MeasureSpeed(const QString& binDir, const QString& settingsFile) {
    if (!StoreLastPort(settingsFile, kCom)) {
        return false;
    }
    BenchWindow bench(settingsFile);
    const ComponentCosts costs = MeasureComponents(bench, kCom);
    const Figure transaction =
        TransactionFigure(costs, kSerialNumberLineBytes * ByteMs() + kAnswerMs);
    const ScanFigures scan = MeasureWindowScans(bench, kAnswerMs);
    // Last: the download leaves the module restarting into its application.
    const Figure download = MeasureDownload();
    const Tally peakMemory = PeakMemory();
    const Tally startUp = MeasureStartUp(binDir + "/vm430-qa7-tools");
    const bool met = Report({transaction, scan.clickToOutcome, download}, {scan.processorShare},
                            {costs.allocations, peakMemory, startUp});
    ReportScanProcessorTime(costs, scan);
    return met;
}

// The command-line tool's figures, each against the same command on one port.
bool MeasureCli(const QString& binDir) {
    const std::vector<Figure> figures = MeasureCliFigures(binDir);
    if (figures.empty()) {
        std::fprintf(stderr, "the command-line figures could not be measured\n");
        return false;
    }
    std::printf("\n");
    return Report(figures, {}, {});
}

// What the arguments ask for: the speed figures (none), only the command-line tool's ("--cli"),
// or a soak of some rounds ("--soak" with an optional count).
struct Mode {
    bool soak = false;
    bool cliOnly = false;
    int rounds = kSoakRounds;
};

std::optional<Mode> ModeOf(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return Mode{};
    }
    if (arguments == QStringList{QStringLiteral("--cli")}) {
        return Mode{.cliOnly = true};
    }
    if (arguments.front() != QStringLiteral("--soak") || arguments.size() > 2) {
        return std::nullopt;
    }
    Mode mode{.soak = true};
    if (arguments.size() == 2) {
        bool number = false;
        mode.rounds = arguments[1].toInt(&number);
        if (!number || mode.rounds < kSoakSettledRounds) {
            return std::nullopt;
        }
    }
    return mode;
}

int Run(const QString& binDir, const QStringList& arguments) {
    const std::optional<Mode> mode = ModeOf(arguments);
    if (!mode) {
        std::fprintf(stderr,
                     "usage: vm430-bench [--cli | --soak [ROUNDS]]  (ROUNDS >= %d, default %d)\n",
                     kSoakSettledRounds, kSoakRounds);
        return 2;
    }
    if (mode->cliOnly) {
        return MeasureCli(binDir) ? 0 : 1;
    }
    QTemporaryDir settingsFolder;
    const QString settingsFile = settingsFolder.filePath(QStringLiteral("settings.reg"));
    bool met = false;
    {
        SimProcess sim(binDir + "/vm430-sim", {"--com", QString::number(kCom), "--quiet",
                                               "--answer-us", QString::number(kAnswerMs * 1000)});
        if (!sim.Ready()) {
            std::fprintf(stderr, "vm430-sim did not start\n");
            return 1;
        }
        met = mode->soak ? Soak(sim, settingsFile, kCom, mode->rounds)
                         : MeasureSpeed(binDir, settingsFile);
    }
    // The command-line figures need every COM number: the window's simulator has gone.
    if (!mode->soak) {
        met = MeasureCli(binDir) && met;
    }
    return met ? 0 : 1;
}

}  // namespace
}  // namespace vm430::bench

int main(int argc, char** argv) {
    // The window is measured without a display, and the simulator's port is registered in a
    // runtime folder of the bench's own, set before the toolkit starts and looks for one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return vm430::bench::Run(QCoreApplication::applicationDirPath(), arguments);
}
