#pragma once

#include "BenchWindow.h"
#include "Figures.h"

namespace vm430::bench {

// The line's bytes of an S/N command and its answer.
constexpr int kSerialNumberLineBytes = 20;

// What one scan does of each step whose cost the bench measures.
struct ScanCounts {
    int lineBytes = 0;  // both ways
    int opens = 0;
};

struct ScanFigures {
    Figure clickToOutcome;
    Share processorShare;
    Share unpaintedProcessorShare;  // the same, the window not painting: not a target
    ScanCounts counts;
    int scans = 0;
};

// Scans with the tool's own window on the machine's services, against the module on the port
// that the window's settings name as the one used last, which answers each command after
// answerMs.
ScanFigures MeasureWindowScans(BenchWindow& bench, double answerMs);

}  // namespace vm430::bench
