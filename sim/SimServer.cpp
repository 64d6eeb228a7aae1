/*
 * Runs a ModuleEngine against the host in real time over one PseudoTerminal. Each pass of Serve
 * writes the engine's bytes whose due time has passed, then ends the line if the engine's hang-up
 * time is reached. It then waits for host bytes, but only until the next due byte or hang-up, and
 * never longer than kMaxWaitUs. All times are nanoseconds since the server was built. The engine
 * reports each logged frame through a callback, which prints it to log_ or passes it to the wire
 * trace. The destructor clears the callback.
 */
#include "SimServer.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "BootProtocol.h"
#include "FrameNames.h"
#include "ModuleProtocol.h"

namespace vm430::sim {

namespace {

// The longest the loop sleeps, so that a stop request is seen promptly.
constexpr int64_t kMaxWaitUs = 50'000;
// A longer frame (a block of a download) is printed with its first bytes and its size, so the
// printout stays readable, and stays small enough for a reader that looks only now and then.
constexpr size_t kPrintedBytes = 32;
// A frame of more than 32 bytes shows its first 16 bytes and its size. For example, a 40-byte
// frame prints 16 bytes and then "... [40 bytes]", while a 32-byte frame prints in full.
constexpr size_t kPrintedHead = 16;

const char* Direction(LogEntry::Kind kind) {
    // The labels have equal width, so the byte columns line up.
    switch (kind) {
        case LogEntry::Kind::Command:
            return "host   ->";
        case LogEntry::Kind::Answer:
            return "module <-";
        case LogEntry::Kind::Garbage:
            return "host   ??";
    }
    return "";
}

// What the frame is, in the trace's words, and what the module made of it.
std::string NameOf(const LogEntry& entry) {
    const std::span<const uint8_t> bytes = entry.bytes;
    std::string name;
    // Fewer than 3 bytes cannot carry a frame type or command.
    if (entry.kind == LogEntry::Kind::Garbage || bytes.size() < 3) {
        name = "no frame";
    } else if (bytes[0] == boot::kStart) {
        name = boot::FrameName(bytes);
    } else if (entry.kind == LogEntry::Kind::Command) {
        name = CommandName(bytes);
    } else {
        // Byte 2 of an application frame is its command (start, length, command, sub), which the
        // answer's name is based on.
        name = AnswerName(bytes, bytes[2]);
    }
    return entry.note.empty() ? name : name + " (" + entry.note + ")";
}

HiddenBytes KeyMaterialOf(const LogEntry& entry) {
    // Only application frames are passed to KeyMaterial; anything else gets an empty result.
    if (entry.bytes.size() < 3 || entry.bytes[0] != frame::kStart) {
        return {};
    }
    return KeyMaterial(entry.bytes, entry.kind == LogEntry::Kind::Answer, entry.bytes[2]);
}

}  // namespace

// Each frame is printed as the engine logs it, since its log keeps only the last few.
SimServer::SimServer(ModuleEngine& engine, std::ostream& log, bool quiet, int com, WireTrace& trace)
    : engine_(engine),
      log_(log),
      quiet_(quiet),
      trace_(trace),
      port_(TracePortName(com)),
      start_(std::chrono::steady_clock::now()) {
    // The callback is registered only when its output goes somewhere.
    if (!quiet_ || trace_.On()) {
        engine_.OnFrameLogged([this](const LogEntry& entry) {
            if (!quiet_) {
                Print(entry);
            }
            if (trace_.On()) {
                Trace(entry);
            }
        });
    }
}

SimServer::~SimServer() {
    // An empty callback leaves the engine with nothing that points into this destroyed server.
    engine_.OnFrameLogged({});
}

SimServer::Ending SimServer::Serve(PseudoTerminal& line, const volatile std::sig_atomic_t& stop) {
    while (stop == 0) {
        // Bytes due before the hang-up time are written first, so the host gets everything the
        // module sent before the line was cut.
        PutDueBytes(line);
        const std::optional<uint64_t> cut = engine_.HangUpAtNs();
        if (cut && NowNs() >= *cut) {
            line.HangUp();
            return Ending::HungUp;
        }
        TakeHostBytes(line, UsUntilNextByte());
    }
    return Ending::Stopped;
}

uint64_t SimServer::NowNs() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

void SimServer::TakeHostBytes(PseudoTerminal& line, int64_t timeoutUs) {
    std::array<uint8_t, 512> bytes{};
    // Up to 512 bytes per pass, with any more taken on the next pass. Results of 0 or -1 pass
    // nothing to the engine, and the bytes are stamped with the time after the read.
    const int count = line.Read(bytes.data(), bytes.size(), timeoutUs);
    if (count > 0) {
        engine_.HostWrote(bytes.data(), static_cast<size_t>(count), NowNs());
    }
}

void SimServer::PutDueBytes(PseudoTerminal& line) {
    uint64_t dueNs = 0;
    uint8_t byte = 0;
    const std::optional<uint64_t> cut = engine_.HangUpAtNs();
    // Bytes go out one at a time in due order. The loop stops at the first byte that is not yet
    // due or that falls after the hang-up time.
    while (engine_.PeekByte(dueNs, byte) && dueNs <= NowNs() && (!cut || dueNs <= *cut)) {
        line.Write(&byte, 1);
        engine_.PopByte();
    }
}

int64_t SimServer::UsUntilNextByte() {
    uint64_t dueNs = 0;
    uint8_t byte = 0;
    std::optional<uint64_t> next;
    if (engine_.PeekByte(dueNs, byte)) {
        next = dueNs;
    }
    if (const std::optional<uint64_t> cut = engine_.HangUpAtNs()) {
        next = next ? std::min(*next, *cut) : *cut;
    }
    if (!next) {
        return kMaxWaitUs;
    }
    const uint64_t now = NowNs();
    // The wait is rounded down to whole microseconds. For example, a byte due in 1,200,000 ns
    // gives 1200 µs, one due in 80 ms is capped at 50,000 µs, and one already due gives 0.
    return *next <= now ? 0 : std::min<int64_t>(kMaxWaitUs, int64_t((*next - now) / 1000));
}

void SimServer::Trace(const LogEntry& entry) {
    // Both Command and Garbage entries are traced as going to the module.
    const auto direction = entry.kind == LogEntry::Kind::Answer ? WireTrace::Direction::FromModule
                                                                : WireTrace::Direction::ToModule;
    trace_.Frame(port_, direction, entry.bytes, NameOf(entry), KeyMaterialOf(entry));
}

void SimServer::Print(const LogEntry& entry) {
    char stamp[32];
    // Seconds since start with six decimals; for example, atNs 1,500,000,000 gives "[   1.500000]
    // ".
    std::snprintf(stamp, sizeof stamp, "[%11.6f] ", double(entry.atNs) / 1e9);
    log_ << stamp << Direction(entry.kind);
    const size_t shown = entry.bytes.size() > kPrintedBytes ? kPrintedHead : entry.bytes.size();
    for (size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", entry.bytes[i]);
        log_ << hex;
    }
    if (shown < entry.bytes.size()) {
        log_ << " ... [" << entry.bytes.size() << " bytes]";
    }
    if (!entry.note.empty()) {
        log_ << "  (" << entry.note << ")";
    }
    // std::endl flushes each line, so a reader sees every frame as soon as it is logged.
    log_ << std::endl;
}

}  // namespace vm430::sim
