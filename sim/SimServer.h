#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>

#include "ModuleEngine.h"
#include "PseudoTerminal.h"
#include "WireTrace.h"

namespace vm430::sim {

// Serves a module engine on the master side of a pseudo-terminal in real time: the host's
// bytes are taken in as a 115200-baud line would deliver them, and the module's bytes are put
// on the line at the moment they would have arrived.
class SimServer {
public:
    enum class Ending { Stopped, HungUp };

    // com names the port in the wire trace (VM430_TRACE), which gets every frame too.
    SimServer(ModuleEngine& engine, std::ostream& log, bool quiet, int com = 0,
              WireTrace& trace = WireTrace::Process("sim"));
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Runs until stop becomes non-zero or a hang-up fault cuts the line.
    Ending Serve(PseudoTerminal& line, const volatile std::sig_atomic_t& stop);

private:
    uint64_t NowNs() const;
    void TakeHostBytes(PseudoTerminal& line, int64_t timeoutUs);
    void PutDueBytes(PseudoTerminal& line);
    int64_t UsUntilNextByte();
    void Print(const LogEntry& entry);
    void Trace(const LogEntry& entry);

    ModuleEngine& engine_;
    std::ostream& log_;
    bool quiet_;
    WireTrace& trace_;
    std::string port_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace vm430::sim
