#pragma once

#include <QString>

#include "Figures.h"

namespace vm430::bench {

struct ScanFigures {
    Figure clickToOutcome;
    Share processorShare;
};

// Scans with the tool's own window on the machine's services, against the module on COM
// commNo, which the settings in settingsFile name as the port used last.
ScanFigures MeasureWindowScans(const QString& settingsFile, int commNo);

}  // namespace vm430::bench
