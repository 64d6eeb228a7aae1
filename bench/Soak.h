#pragma once

#include <QString>

namespace vm430::bench {

class SimProcess;

// Memory and open files are sampled after every this many rounds; the first sample is the
// settled level that the others are held to, since what is made once (fonts, the port's
// buffers, the allocator's pools) is made by then. A soak runs at least this many rounds.
constexpr int kSoakSettledRounds = 50;

// Rounds of a scan and Set Exciter with the tool's own window against the module on COM
// commNo (served by sim), which the settings in settingsFile name as the port used last.
// Prints a table, with the simulator's own memory at the start and the end; true when every
// round succeeded and neither the tool's memory nor its open files grew.
bool Soak(const SimProcess& sim, const QString& settingsFile, int commNo, int rounds);

}  // namespace vm430::bench
