#pragma once

#include "BenchWindow.h"
#include "Figures.h"
#include "WindowScan.h"

namespace vm430::bench {

// What one step of a scan costs, measured with Google Benchmark: the median over repetitions
// of the wall and processor time of one step, on the window's thread.
struct StepCost {
    double wallUs = 0;
    double processorUs = 0;
};

struct ComponentCosts {
    StepCost transaction;  // one S/N command and its 14-byte answer on the simulator's line
    StepCost openClose;    // the simulator's port opened as a scan opens it, and closed
    StepCost panelPaint;   // a new text in the message panel, painted
    Tally allocations;     // heap allocations per S/N transaction
    bool measured = false;
};

// Runs the steps against the simulator on COM commNo and on the bench's window.
ComponentCosts MeasureComponents(BenchWindow& bench, int commNo);

// The S/N transaction as a figure against its floor, from the costs above.
Figure TransactionFigure(const ComponentCosts& costs, double floorMs);

// Prints where a scan's processor time goes: the tool's own work, priced by the steps above
// where it can be, and the toolkit's painting.
void ReportScanProcessorTime(const ComponentCosts& costs, const ScanFigures& scan);

}  // namespace vm430::bench
