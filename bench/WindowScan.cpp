#include "WindowScan.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "BenchWindow.h"
#include "ModuleEngine.h"

namespace vm430::bench {
namespace {

constexpr int kScans = 15;
constexpr double kClickToOutcomeTarget = 1.05;
constexpr double kProcessorShareLimit = 0.01;

// Data bytes of one command and of its answer; the frame around them adds six: start, length,
// command, sub-command, checksum, end.
struct Exchange {
    int commandData;
    int answerData;
};
constexpr int kFrameBytes = 6;

// S/N, version, the module's key half, our key half (8 bytes out, a bare acknowledgement back),
// and the four exciter parameters.
constexpr std::array<Exchange, 8> kScanExchanges = {
    {{0, 8}, {0, 16}, {0, 8}, {8, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}};

// A pause before each command, and one after the version.
constexpr double kCommandPauseMs = 50;
constexpr double kAfterVersionMs = 10;

ScanCounts Counts() {
    ScanCounts counts{.opens = 2};
    for (const Exchange& exchange : kScanExchanges) {
        counts.lineBytes += kFrameBytes + exchange.commandData + kFrameBytes + exchange.answerData;
    }
    return counts;
}

// The scan's own pauses, its bytes on the line, and the module's time to answer each of its
// commands, which the tool cannot shorten: the transaction's floor counts it too.
double ScanFloorMs(double answerMs) {
    const double pausesMs = kScanExchanges.size() * kCommandPauseMs + kAfterVersionMs;
    const double lineMs = Counts().lineBytes * double(sim::ModuleEngine::kByteNs) / 1e6;
    return pausesMs + lineMs + kScanExchanges.size() * answerMs;
}

struct ScanTimes {
    std::vector<double> clickToOutcomeMs;
    double processorMs = 0;
    double wallMs = 0;
};

// kScans scans one after the other; nothing when one of them failed.
std::optional<ScanTimes> RepeatedScans(BenchWindow& bench) {
    ScanTimes times;
    const std::clock_t processorStart = std::clock();
    const SteadyTime wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kScans; ++i) {
        const std::optional<double> took = bench.TimedScan();
        if (!took) {
            std::fprintf(stderr, "scan %d failed\n", i);
            return std::nullopt;
        }
        times.clickToOutcomeMs.push_back(*took);
    }
    times.processorMs = 1000.0 * double(std::clock() - processorStart) / CLOCKS_PER_SEC;
    times.wallMs = MsBetween(wallStart, std::chrono::steady_clock::now());
    return times;
}

ScanFigures FailedScanFigures() {
    return {{"scan (failed)", 1, 1e9, kClickToOutcomeTarget},
            {"processor time during scans (failed)", 1, 1, kProcessorShareLimit},
            {},
            {},
            0};
}

}  // namespace

ScanFigures MeasureWindowScans(BenchWindow& bench, double answerMs) {
    // One scan first, so that what is made only once is not counted.
    if (!bench.TimedScan()) {
        std::fprintf(stderr, "first scan failed\n");
        return FailedScanFigures();
    }
    const std::optional<ScanTimes> times = RepeatedScans(bench);
    // The same scans again with the window painting nothing: what the tool's own work costs,
    // without the toolkit's painting of what the scan shows.
    bench.SetPainting(false);
    const std::optional<ScanTimes> unpainted = RepeatedScans(bench);
    bench.SetPainting(true);
    if (!times || !unpainted) {
        return FailedScanFigures();
    }
    return {{"scan on the stored port, click to outcome (no closing beep)", ScanFloorMs(answerMs),
             Median(times->clickToOutcomeMs), kClickToOutcomeTarget},
            {"processor time of the tool during scans, of wall time", times->processorMs,
             times->wallMs, kProcessorShareLimit},
            {"processor time of the tool during scans, the window not painting",
             unpainted->processorMs, unpainted->wallMs, kProcessorShareLimit},
            Counts(),
            kScans};
}

}  // namespace vm430::bench
