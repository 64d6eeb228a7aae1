#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "BootProtocol.h"
#include "Faults.h"
#include "FrameFinder.h"
#include "FrameLog.h"
#include "Line.h"
#include "ModuleState.h"
#include "SessionCipher.h"

namespace vm430::sim {

// A VM430-QA7 module without I/O: bytes from the host go in with their time of arrival, and the
// module's bytes come out with theirs, paced as on a 115200 8N1 line (10 bits a byte). It runs
// its application or its boot loader; both find their frames in the same stream of bytes.
class ModuleEngine final : private FrameFinder::Handler {
public:
    static constexpr uint64_t kByteNs = Line::kByteNs;

    explicit ModuleEngine(ModuleState state = DefaultState(), ModuleTiming timing = {},
                          uint32_t seed = 1);
    static ModuleState DefaultState();
    ModuleEngine(const ModuleEngine&) = delete;
    ModuleEngine& operator=(const ModuleEngine&) = delete;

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
    using Bytes = std::vector<uint8_t>;
    // A download between Begin and the next restart.
    struct Download {
        uint32_t length = 0;
        uint16_t blockSize = 0;
        uint16_t expected = 0;                 // the next block to store
        std::optional<uint16_t> damagedNaked;  // the expected block a Damaged Nak went out for
        uint16_t Blocks() const;
        size_t BlockLength(uint16_t block) const;
    };
    struct BootReply {
        boot::Answer type;
        Bytes payload;
        std::optional<Mode> restartTo;  // once the answer is out
    };

    // The frames the finder hands on.
    bool HearsAppFrames() const override;
    bool Restarting() const override;
    void AppFrame(const Bytes& frame, uint64_t startNs, uint64_t endNs) override;
    std::optional<size_t> BootFrame(std::span<const uint8_t> frame, uint64_t startNs,
                                    uint64_t endNs) override;
    void BootFrameFailed(uint8_t seq, uint64_t endNs) override;

    void Receive(uint8_t byte, uint64_t atNs);

    // The application.
    Bytes Answer(uint8_t command, uint8_t sub, const uint8_t* payload, size_t length,
                 uint64_t endNs);
    Bytes Exciter(uint8_t sub, const uint8_t* payload, size_t length);
    Bytes KeyHalf();
    Bytes AcceptHostHalf(const uint8_t* payload, size_t length);
    Bytes Encrypted(const Field16& field);
    Bytes WriteUserData(const uint8_t* payload, size_t length);
    Bytes SetUserPin(const uint8_t* payload, size_t length);
    Bytes ClearUserData(const uint8_t* payload, size_t length);
    Bytes FactoryCommand(uint8_t sub, const uint8_t* payload, size_t length, uint64_t endNs);
    void FactoryDefault();
    void Send(uint8_t command, uint8_t sub, const Bytes& data, uint64_t endNs,
              const FaultRule* fault);

    // Restarts.
    void BeginRestart(uint64_t fromNs, Mode target);
    void PowerCut(uint64_t atNs);
    void FinishRestart();

    // The boot loader (BootLoader.cpp).
    void HandleBootFrame(std::span<const uint8_t> frame, uint64_t startNs, uint64_t endNs,
                         const FaultRule* fault);
    BootReply BootAnswer(uint8_t type, uint8_t seq, std::span<const uint8_t> payload);
    BootReply BeginDownload(std::span<const uint8_t> payload);
    BootReply StoreBlock(uint8_t block, std::span<const uint8_t> payload);
    BootReply VerifyImage(std::span<const uint8_t> payload);
    BootReply StartApplication();
    BootReply Nak(uint8_t request, boot::NakReason reason) const;
    Bytes NextBlock() const;
    void SendBoot(const BootReply& reply, uint8_t seq, uint64_t endNs, const FaultRule* fault);

    ModuleState state_;
    ModuleTiming timing_;
    std::mt19937 random_;
    SessionCipher cipher_;
    std::array<uint8_t, 8> moduleHalf_{};
    bool halfSent_ = false;
    bool keyAgreed_ = false;
    uint64_t restartDoneNs_ = 0;
    Mode restartTarget_ = Mode::BootLoader;
    std::optional<Download> download_;

    FrameLog log_;
    FaultPlan faults_;
    Line line_;
    FrameFinder finder_;
};

}  // namespace vm430::sim
