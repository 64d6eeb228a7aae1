#pragma once

#include "Figures.h"

namespace vm430::bench {

// Downloads of the largest image through libDFU into the boot loader of the module that the
// library finds, which ends up running its application again.
Figure MeasureDownload();

}  // namespace vm430::bench
