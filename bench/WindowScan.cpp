#include "WindowScan.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "FileSettingsStore.h"
#include "ModuleEngine.h"
#include "TfrmModule.h"

namespace vm430::bench {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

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

// The scan's own pauses and its bytes on the line. The module's answer time (8 x 0.5 ms from
// the simulator) is not in the floor, though it is in every measured scan.
double ScanFloorMs() {
    int bytes = 0;
    for (const Exchange& exchange : kScanExchanges) {
        bytes += kFrameBytes + exchange.commandData + kFrameBytes + exchange.answerData;
    }
    const double pausesMs = kScanExchanges.size() * kCommandPauseMs + kAfterVersionMs;
    return pausesMs + bytes * double(sim::ModuleEngine::kByteNs) / 1e6;
}

double MsBetween(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Notes when the outcome beep starts and returns at once: the tone's length is not the scan's.
class BeepTimeSound final : public Sound {
public:
    void Beep(uint32_t, uint32_t) override { StartedAt = std::chrono::steady_clock::now(); }

    std::optional<SteadyTime> StartedAt;
};

// The window as the program builds it, with only the sound and the settings file its own.
class BenchWindow {
public:
    explicit BenchWindow(const QString& settingsFile)
        : settings_(settingsFile),
          window_(Platform{clock_, pump_, sound_, settings_, fileDialog_, ports_, random_, files_,
                           download_},
                  state_) {
        // The first show sets the captions and hides the user-data page, as at start.
        window_.show();
        pump_.ProcessMessages();
    }

    // One click of Scan Module: the time to the outcome, or nothing when the scan failed.
    // The window then paints what it shows, as back in its event loop, so that the next
    // click does not pay for it.
    std::optional<double> TimedScan() {
        sound_.StartedAt.reset();
        const SteadyTime clicked = std::chrono::steady_clock::now();
        window_.btnScan->click();
        pump_.ProcessMessages();
        if (!sound_.StartedAt || !ScanSucceeded()) {
            return std::nullopt;
        }
        return MsBetween(clicked, *sound_.StartedAt);
    }

private:
    bool ScanSucceeded() const {
        return window_.pnMsg->text().startsWith(QStringLiteral("Get Module Info Ok")) &&
               state_.SessionReady;
    }

    SteadyClock clock_;
    QtMessagePump pump_;
    BeepTimeSound sound_;
    FileSettingsStore settings_;
    QtFileDialog fileDialog_;
    QtSerialPorts ports_{clock_};
    SystemRandom random_;
    QtFiles files_;
    DfuLibrary download_;
    AppState state_;
    TfrmModule window_;
};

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
            {"processor time during scans (failed)", 1, 1, kProcessorShareLimit}};
}

}  // namespace

ScanFigures MeasureWindowScans(const QString& settingsFile, int commNo) {
    if (!FileSettingsStore(settingsFile)
             .WriteInteger("ScanCommNo", static_cast<uint32_t>(commNo))) {
        std::fprintf(stderr, "settings file %s not written\n", qPrintable(settingsFile));
        return FailedScanFigures();
    }
    BenchWindow bench(settingsFile);
    // One scan first, so that what is made only once is not counted.
    if (!bench.TimedScan()) {
        std::fprintf(stderr, "first scan failed\n");
        return FailedScanFigures();
    }
    const std::optional<ScanTimes> times = RepeatedScans(bench);
    if (!times) {
        return FailedScanFigures();
    }
    return {{"scan on the stored port, click to outcome (no closing beep)", ScanFloorMs(),
             Median(times->clickToOutcomeMs), kClickToOutcomeTarget},
            {"processor time of the tool during scans, of wall time", times->processorMs,
             times->wallMs, kProcessorShareLimit}};
}

}  // namespace vm430::bench
