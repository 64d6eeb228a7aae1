#include "StartUp.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace vm430::bench {
namespace {

constexpr int kStarts = 10;
constexpr int kWaitMs = 10000;
// Our own limit: a technician should see the window within a second.
constexpr double kLimitMs = 1000;

// The toolkit's painting log tells, on the tool's error output, when the window's first paint
// has gone to the screen; nothing in the tool is there for the bench.
constexpr char kPaintingLog[] = "qt.widgets.painting=true";
constexpr char kFlushed[] = "qt.widgets.painting: Flushing top level";

// Milliseconds from the start of the process to its first flush; nothing when it never came.
std::optional<double> TimedStart(const QString& program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(kPaintingLog));
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.setReadChannel(QProcess::StandardError);
    const auto start = std::chrono::steady_clock::now();
    tool.start(program, {});
    std::optional<double> took;
    while (!took && tool.waitForReadyRead(kWaitMs)) {
        while (!took && tool.canReadLine()) {
            if (tool.readLine().startsWith(kFlushed)) {
                took = MsBetween(start, std::chrono::steady_clock::now());
            }
        }
    }
    tool.kill();
    tool.waitForFinished(kWaitMs);
    return took;
}

}  // namespace

Tally MeasureStartUp(const QString& toolProgram) {
    std::vector<double> samples;
    for (int i = 0; i < kStarts; ++i) {
        const std::optional<double> took = TimedStart(toolProgram);
        if (!took) {
            std::fprintf(stderr, "start %d: the window was never painted\n", i);
            return {"start-up to the first painted window, ms (failed)", 1e9, kLimitMs};
        }
        samples.push_back(*took);
    }
    return {"start-up to the first painted window, ms (median)", Median(samples), kLimitMs};
}

}  // namespace vm430::bench
