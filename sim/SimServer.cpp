#include "SimServer.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vm430::sim {

namespace {

// The longest the loop sleeps, so that a stop request is seen promptly.
constexpr int64_t kMaxWaitUs = 50'000;
// A longer frame (a block of a download) is printed with its first bytes and its size, so the
// printout stays readable, and stays small enough for a reader that looks only now and then.
constexpr size_t kPrintedBytes = 32;
constexpr size_t kPrintedHead = 16;

const char* Direction(LogEntry::Kind kind) {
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

}  // namespace

// Each frame is printed as the engine logs it, since its log keeps only the last few.
SimServer::SimServer(ModuleEngine& engine, std::ostream& log, bool quiet)
    : engine_(engine), log_(log), start_(std::chrono::steady_clock::now()) {
    if (!quiet) {
        engine_.OnFrameLogged([this](const LogEntry& entry) { Print(entry); });
    }
}

SimServer::~SimServer() {
    engine_.OnFrameLogged({});
}

SimServer::Ending SimServer::Serve(PseudoTerminal& line, const volatile std::sig_atomic_t& stop) {
    while (stop == 0) {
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
    const int count = line.Read(bytes.data(), bytes.size(), timeoutUs);
    if (count > 0) {
        engine_.HostWrote(bytes.data(), static_cast<size_t>(count), NowNs());
    }
}

void SimServer::PutDueBytes(PseudoTerminal& line) {
    uint64_t dueNs = 0;
    uint8_t byte = 0;
    const std::optional<uint64_t> cut = engine_.HangUpAtNs();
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
    return *next <= now ? 0 : std::min<int64_t>(kMaxWaitUs, int64_t((*next - now) / 1000));
}

void SimServer::Print(const LogEntry& entry) {
    char stamp[32];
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
    log_ << std::endl;
}

}  // namespace vm430::sim
