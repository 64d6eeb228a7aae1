/*
 * Runs the window through many rounds of a scan followed by Set Exciter against a running
 * simulator, looking for leaks. Before the loop it stores the port as the last one used and reads
 * the simulator's memory. Every kSoakSettledRounds rounds, and after the last round, it samples
 * this process's resident memory and open descriptors. Report then prints a table. It passes only
 * if no round failed, memory grew at most 1 MiB from the first sample to the last, and every
 * sample has as many open files as the first.
 */
#include "Soak.h"

#include <algorithm>
#include <cstdio>
#include <ranges>
#include <string>
#include <vector>

#include "BenchWindow.h"
#include "ProcessUsage.h"
#include "SimProcess.h"

namespace vm430::bench {
namespace {

// 1 << 20 is 1 MiB, or 1048576 bytes.
constexpr uint64_t kGrowthLimitBytes = 1 << 20;

struct Sample {
    int round;
    uint64_t residentBytes;
    int openFiles;
};

// If either figure is missing there is no sample, since a partial one could not be compared.
std::optional<Sample> TakeSample(int round) {
    const std::optional<uint64_t> resident = ResidentBytes();
    const std::optional<int> files = OpenFileCount();
    if (!resident || !files) {
        std::fprintf(stderr, "no memory or file figures from the system\n");
        return std::nullopt;
    }
    return Sample{round, *resident, *files};
}

// One scan, then Set Exciter; says what failed, and in which round.
bool Round(BenchWindow& bench, int round, const QString& scanOk) {
    // The scan must succeed and also show exactly the text for this port, so a module found on any
    // other port fails the round.
    if (!bench.TimedScan() || bench.Outcome() != scanOk) {
        std::fprintf(stderr, "round %d: scan: %s\n", round, qPrintable(bench.Outcome()));
        return false;
    }
    if (!bench.SetExciter()) {
        std::fprintf(stderr, "round %d: Set Exciter: %s\n", round, qPrintable(bench.Outcome()));
        return false;
    }
    return true;
}

double Mib(uint64_t bytes) {
    // Bytes to MiB: 1572864 bytes gives 1.5.
    return double(bytes) / (1 << 20);
}

const char* Verdict(bool met) {
    return met ? "ok" : "MISSED";
}

// decimals sets the printf precision through *, so 2 prints 1.50.
void Row(const std::string& name, double value, int decimals, const char* verdict = "") {
    std::printf("%-48s %12.*f  %s\n", name.c_str(), decimals, value, verdict);
}

// The simulator's resident memory before the first round and after the last.
struct SimMemory {
    uint64_t startBytes = 0;
    uint64_t endBytes = 0;
};

std::optional<uint64_t> SimResident(const SimProcess& sim) {
    const std::optional<uint64_t> resident = sim.ResidentBytes();
    if (!resident) {
        std::fprintf(stderr, "no memory figure for vm430-sim from the system\n");
    }
    return resident;
}

bool Report(int rounds, int failures, const std::vector<Sample>& samples, SimMemory sim,
            double wallMs) {
    // The first sample is the settled baseline, and the last is the one after the final round.
    const Sample& settled = samples.front();
    const Sample& last = samples.back();
    const auto files = samples | std::views::transform(&Sample::openFiles);
    const auto resident = samples | std::views::transform(&Sample::residentBytes);
    // Signed, so memory that shrinks gives negative growth and passes; 120 MiB settled and 120.5
    // MiB last gives 524288 bytes, within the limit.
    const int64_t growth = int64_t(last.residentBytes) - int64_t(settled.residentBytes);
    const bool roundsMet = failures == 0;
    const bool memoryMet = growth <= int64_t(kGrowthLimitBytes);
    // Every sample must match the first sample's count exactly, not just the last one.
    const bool filesMet =
        std::ranges::all_of(files, [&](int count) { return count == settled.openFiles; });
    const std::string afterSettled = " after round " + std::to_string(settled.round);
    const std::string afterLast = " after round " + std::to_string(last.round);

    std::printf("%-48s %12s\n", "soak: a scan, then Set Exciter", "measured");
    Row("rounds", rounds, 0);
    Row("failed rounds", failures, 0, Verdict(roundsMet));
    Row("resident memory" + afterSettled + ", MiB", Mib(settled.residentBytes), 2);
    Row("resident memory" + afterLast + ", MiB", Mib(last.residentBytes), 2);
    Row("growth (limit 1024), KiB", double(growth) / 1024, 1, Verdict(memoryMet));
    Row("largest sample, MiB", Mib(std::ranges::max(resident)), 2);
    Row("open files" + afterSettled, settled.openFiles, 0);
    Row("open files" + afterLast, last.openFiles, 0, Verdict(filesMet));
    Row("most open files in a sample", std::ranges::max(files), 0);
    Row("vm430-sim resident memory at the start, MiB", Mib(sim.startBytes), 2);
    Row("vm430-sim resident memory" + afterLast + ", MiB", Mib(sim.endBytes), 2);
    Row("vm430-sim growth, KiB", (double(sim.endBytes) - double(sim.startBytes)) / 1024, 1);
    Row("wall time, s", wallMs / 1000, 1);
    Row("wall time per round, ms", wallMs / rounds, 1);
    return roundsMet && memoryMet && filesMet;
}

}  // namespace

bool Soak(const SimProcess& sim, const QString& settingsFile, int commNo, int rounds) {
    const std::optional<uint64_t> simAtStart = SimResident(sim);
    // Stops before any window is built if the simulator's memory cannot be read or the port cannot
    // be stored.
    if (!simAtStart || !StoreLastPort(settingsFile, commNo)) {
        return false;
    }
    const QString scanOk = QStringLiteral("Get Module Info Ok. (COM : #%1)").arg(commNo);
    // Made only after the settings file holds commNo, so its scans try that port first.
    BenchWindow bench(settingsFile);
    std::vector<Sample> samples;
    int failures = 0;
    const SteadyTime start = std::chrono::steady_clock::now();
    for (int round = 1; round <= rounds; ++round) {
        // A failed round is counted and the soak goes on, so later rounds still exercise memory.
        failures += Round(bench, round, scanOk) ? 0 : 1;
        // The first sample is the settled level that the others are held to.
        if (round % kSoakSettledRounds == 0 || round == rounds) {
            // With kSoakSettledRounds at 50 and 120 rounds, samples are taken after rounds 50, 100
            // and 120.
            const std::optional<Sample> sample = TakeSample(round);
            if (!sample) {
                return false;
            }
            samples.push_back(*sample);
        }
    }
    const double wallMs = MsBetween(start, std::chrono::steady_clock::now());
    // Read after the loop, so the simulator's growth covers all the rounds.
    const std::optional<uint64_t> simAtEnd = SimResident(sim);
    if (!simAtEnd) {
        return false;
    }
    return Report(rounds, failures, samples, {*simAtStart, *simAtEnd}, wallMs);
}

}  // namespace vm430::bench
