#pragma once

#include <QString>

#include "Figures.h"

namespace vm430::bench {

// The tool started as a process of its own, again and again, from the start to its window's
// first flush to the screen: loading, the toolkit, the settings and the first paint.
Tally MeasureStartUp(const QString& toolProgram);

}  // namespace vm430::bench
