/*
 * Measures single steps of a scan with Google Benchmark: one S/N transaction on a serial link to
 * the simulator, a port opened and closed, and one repaint of the bench window's message panel.
 * Each step is registered, run and cleared in turn, with a reporter that keeps only the median
 * aggregate. MeasureComponents gathers these along with a per-transaction allocation count.
 * TransactionFigure turns the transaction cost into a figure, and ReportScanProcessorTime uses the
 * costs to split a scan's processor time into priced parts and painting.
 */
#include "Components.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "AllocationCount.h"
#include "ModuleProtocol.h"
#include "QtSerialPorts.h"
#include "SerialLink.h"

namespace vm430::bench {
namespace {

// Keeps the median of the repetitions, in microseconds.
class MedianCollector final : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run go on; nothing in the context is used.
    bool ReportContext(const Context&) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // A single failed repetition marks the whole step as failed, even if a median is still
            // reported.
            if (run.error_occurred) {
                failed = true;
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // GetTimeUnitMultiplier gives units per second: for microseconds it is 1e6, so
                // toUs is 1; for milliseconds it is 1e3, so times are scaled by 1000.
                const double toUs = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                median =
                    StepCost{run.GetAdjustedRealTime() * toUs, run.GetAdjustedCPUTime() * toUs};
            }
        }
    }

    std::optional<StepCost> median;
    bool failed = false;
};

// One step, repeated: each repetition is a single step, so that the median is that of the steps
// themselves and a rare slow one does not shift it. A step that fails stops with nothing
// measured.
std::optional<StepCost> Measure(const char* name, int repetitions, std::function<bool()> step) {
    // step is captured by reference, which holds because the benchmark is run and then cleared
    // before Measure returns.
    benchmark::RegisterBenchmark(name,
                                 [&step](benchmark::State& state) {
                                     for (auto _ : state) {
                                         if (!step()) {
                                             state.SkipWithError("the step failed");
                                             break;
                                         }
                                     }
                                 })
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Cleared so that the next Measure call runs only its own step and not this one again.
    benchmark::ClearRegisteredBenchmarks();
    if (collector.failed || !collector.median) {
        std::fprintf(stderr, "%s: the step failed\n", name);
        return std::nullopt;
    }
    return collector.median;
}

// The two command bytes sent in every S/N transaction below.
constexpr uint8_t kSerialNumber[2] = {0x91, 0x00};

// Allocations of the link and the port during S/N transactions, after the first few have
// warmed up whatever is made once.
Tally AllocationsPerTransaction(SerialLink& link) {
    constexpr int kTransactions = 500;
    // Ten uncounted transactions come first, so that allocations made only once are left out.
    for (int i = 0; i < 10; ++i) {
        link.SendCommand(kSerialNumber, 2);
    }
    const uint64_t before = AllocationCount();
    for (int i = 0; i < kTransactions; ++i) {
        link.SendCommand(kSerialNumber, 2);
    }
    // AllocationCount covers every operator new in the process, not just the link's. For example,
    // 500 allocations over 500 transactions gives 1.0 against a limit of 0.
    const double made = double(AllocationCount() - before);
    return {"heap allocations per transaction", made / kTransactions, 0};
}

// The S/N transaction's cost and its allocations, on a port that is closed again before the
// window uses it.
std::optional<StepCost> MeasureTransaction(SerialLink& link, int commNo, Tally& allocations) {
    if (!link.OpenComm(commNo, kLineSettings)) {
        std::fprintf(stderr, "COM%d did not open\n", commNo);
        return std::nullopt;
    }
    const std::optional<StepCost> cost = Measure("one S/N transaction", 500, [&] {
        // A repetition counts only when the command went out and exactly 14 bytes came back.
        return link.SendCommand(kSerialNumber, 2) && link.RxCount == 14;
    });
    // Counted after the timed run, while the port is still open.
    allocations = AllocationsPerTransaction(link);
    link.CloseComm();
    return cost;
}

}  // namespace

ComponentCosts MeasureComponents(BenchWindow& bench, int commNo) {
    // Google Benchmark needs an argc/argv; a lone program name leaves all its flags at their
    // defaults.
    int argc = 1;
    char name[] = "vm430-bench";
    char* argv[] = {name, nullptr};
    benchmark::Initialize(&argc, argv);

    SteadyClock clock;
    QtMessagePump pump;
    QtSerialPorts ports(clock);
    SerialLink link(ports, clock, pump);
    // If the port never opens, this tally is reported unchanged; its 1e9 against a limit of 0
    // shows as missed.
    Tally allocations{"heap allocations (port did not open)", 1e9, 0};
    const std::optional<StepCost> transaction = MeasureTransaction(link, commNo, allocations);
    // Each repetition opens and closes the port once; a failed open still closes before the
    // failure is reported.
    const std::optional<StepCost> openClose = Measure("port opened and closed", 40, [&] {
        const bool opened = link.OpenComm(commNo, kLineSettings);
        link.CloseComm();
        return opened;
    });
    const std::optional<StepCost> panelPaint = Measure("message panel painted", 40, [&] {
        bench.PaintNewMessage();
        return true;
    });
    if (!transaction || !openClose || !panelPaint) {
        // Zeroed costs with measured false; both TransactionFigure and ReportScanProcessorTime
        // check that flag before using them.
        return {{}, {}, {}, allocations, false};
    }
    return {*transaction, *openClose, *panelPaint, allocations, true};
}

Figure TransactionFigure(const ComponentCosts& costs, double floorMs) {
    constexpr double kTarget = 1.5;
    if (!costs.measured) {
        // A median of 1e9 ms makes the ratio miss any target.
        return {"one S/N transaction (failed)", floorMs, 1e9, kTarget};
    }
    return {"one S/N transaction, send to accepted answer", floorMs,
            costs.transaction.wallUs / 1000, kTarget};
}

namespace {

void ReportLine(const char* name, double ms) {
    std::printf("%-68s %10.2f\n", name, ms);
}

}  // namespace

void ReportScanProcessorTime(const ComponentCosts& costs, const ScanFigures& scan) {
    if (!costs.measured || scan.scans == 0) {
        return;
    }
    const double scans = scan.scans;
    // The shares hold totals over scan.scans scans, so dividing gives one scan's part.
    const double measuredMs = scan.processorShare.partMs / scans;
    const double ownMs = scan.unpaintedProcessorShare.partMs / scans;
    // A scan's bytes cost what the same number of bytes in S/N transactions cost; the
    // transactions' own serving of the window is in that too.
    const double transactionsMs = costs.transaction.processorUs / 1000 *
                                  double(scan.counts.lineBytes) / kSerialNumberLineBytes;
    // One open-and-close cost times the scan's opens; at 300 us and 2 opens that is 0.6 ms.
    const double opensMs = costs.openClose.processorUs / 1000 * scan.counts.opens;
    std::printf("\n%-68s %10s\n", "processor time of one scan, where it goes", "ms");
    ReportLine("  its transactions (priced as S/N transactions of as many bytes)", transactionsMs);
    ReportLine("  its port opened and closed twice", opensMs);
    // The remainder after the priced parts; it goes negative if those prices exceed the unpainted
    // time.
    ReportLine("  the rest of the tool's work", ownMs - transactionsMs - opensMs);
    ReportLine("the tool's work: the same scan, the window not painting", ownMs);
    ReportLine("painting: the scan less the scan not painting", measuredMs - ownMs);
    ReportLine("  for scale: one new text of the message panel painted",
               costs.panelPaint.processorUs / 1000);
    ReportLine("measured, one scan", measuredMs);
    // limit is a fraction, so a limit of 0.01 with 1200 ms of wall time per scan prints 12.
    ReportLine("1 % of the scan's wall time",
               scan.processorShare.limit * scan.processorShare.wholeMs / scans);
}

}  // namespace vm430::bench
