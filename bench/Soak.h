#pragma once

#include <QString>

namespace vm430::bench {

// Memory and open files are sampled after every this many rounds; the first sample is the
// settled level that the others are held to, since what is made once (fonts, the port's
// buffers, the allocator's pools) is made by then. A soak runs at least this many rounds.
constexpr int kSoakSettledRounds = 50;

// Rounds of a scan and Set Exciter with the tool's own window against the module on COM
// commNo, which the settings in settingsFile name as the port used last. Prints a table;
// true when every round succeeded and neither memory nor open files grew.
bool Soak(const QString& settingsFile, int commNo, int rounds);

}  // namespace vm430::bench
