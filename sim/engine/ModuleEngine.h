#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Application.h"
#include "BootLoader.h"
#include "Faults.h"
#include "FrameFinder.h"
#include "FrameLog.h"
#include "Line.h"
#include "ModuleState.h"

namespace vm430::sim {

// A VM430-QA7 module without I/O: bytes from the host go in with their time of arrival, and the
// module's bytes come out with theirs, paced as on a 115200 8N1 line. It runs its application
// or its boot loader; both find their frames in the same stream of bytes. The engine wires its
// parts together (the line, the frame finder, the application, the boot loader, the faults and
// the frame log) and restarts the module between its application and its boot loader.
class ModuleEngine final : private FrameFinder::Handler, private Restarts {
public:
    static constexpr uint64_t kByteNs = Line::kByteNs;

    explicit ModuleEngine(ModuleState state = DefaultState(), ModuleTiming timing = {},
                          uint32_t seed = 1);
    ModuleEngine(const ModuleEngine&) = delete;
    ModuleEngine& operator=(const ModuleEngine&) = delete;
    static ModuleState DefaultState();

    // Bytes the host wrote at writtenNs: each reaches the module one byte time after the line
    // is free to carry it.
    void HostWrote(const uint8_t* data, size_t count, uint64_t writtenNs);
    // The next byte the module puts on the line and when it has fully arrived at the host.
    bool PeekByte(uint64_t& dueNs, uint8_t& byte) { return line_.PeekByte(dueNs, byte); }
    void PopByte() { line_.PopByte(); }
    // The host threw away what it had received by nowNs.
    void DropArrived(uint64_t nowNs) { line_.DropArrived(nowNs); }
    // Set once a hang-up fault cut the line: from then on nothing gets through.
    std::optional<uint64_t> HangUpAtNs() const { return line_.HangUpAtNs(); }
    // A fresh line after a hang-up: nothing in flight, a half-received command forgotten.
    void ReconnectLine();

    void AddFault(const FaultRule& rule) { faults_.Add(rule); }
    void ClearFaults() { faults_.Clear(); }

    ModuleState& State() { return state_; }
    Mode ModeAt(uint64_t nowNs);

    // The last FrameLog::kKept frames, oldest first.
    const FrameLog::Entries& Log() const { return log_.Kept(); }
    // Every frame is numbered: a reader marks NextSequence() and later takes LogSince(mark).
    uint64_t NextSequence() const { return log_.NextSequence(); }
    FrameLog::Range LogSince(uint64_t sequence) const { return log_.Since(sequence); }
    // Command frames the module took, also those a fault kept it from answering.
    uint64_t CommandFrames() const { return log_.CommandFrames(); }
    // Calls listener with each frame as it is logged; an empty one stops the calls.
    void OnFrameLogged(FrameLog::Listener listener) { log_.SetListener(std::move(listener)); }

private:
    // What the frame finder hands on.
    bool HearsAppFrames() const override;
    bool Restarting() const override;
    void AppFrame(const std::vector<uint8_t>& frame, uint64_t startNs, uint64_t endNs) override;
    std::optional<size_t> BootFrame(std::span<const uint8_t> frame, uint64_t startNs,
                                    uint64_t endNs) override;
    void BootFrameFailed(uint8_t seq, uint64_t endNs) override;

    // Restarts.
    void Restart(uint64_t fromNs, Mode target) override;
    void PowerCut(uint64_t atNs) override;
    void FinishRestart();

    ModuleState state_;
    uint64_t restartNs_;
    uint64_t restartDoneNs_ = 0;
    Mode restartTarget_ = Mode::BootLoader;
    FrameLog log_;
    FaultPlan faults_;
    Line line_;
    Application application_;
    BootLoader bootLoader_;
    FrameFinder finder_;
};

}  // namespace vm430::sim
