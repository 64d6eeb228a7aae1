#pragma once

#include <QString>
#include <vector>

#include "Figures.h"

namespace vm430::bench {

// vm430-qa7 as a production line runs it, against vm430-sim processes on COM1 to COM16, each
// figure against the same command on one port: a scan of 16 ports (8 modules, 8 silent ports)
// against a scan of one silent port, and an update of 8 modules against an update of one.
// Needs COM1 to COM16 free in the port folder. An empty list when a run failed.
std::vector<Figure> MeasureCliFigures(const QString& binDir);

}  // namespace vm430::bench
