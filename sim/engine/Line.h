#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "Faults.h"
#include "FrameLog.h"
#include "ModuleProtocol.h"

namespace vm430::sim {

// The serial line between the host and the module, paced as 115200 8N1 in both directions: when
// the host's bytes reach the module, and when the module's answers reach the host, a set answer
// time after the request that they answer. It carries out the faults that change an answer's
// timing (trickle, mid-frame gap, stream, hang-up) and logs each answer as it goes out.
class Line {
public:
    static constexpr uint64_t kByteNs =
        (uint64_t{kLineBitsPerByte} * 1'000'000'000 + kLineBaud / 2) / kLineBaud;

    Line(FrameLog& log, uint64_t answerNs) : log_(log), answerNs_(answerNs) {}

    // The host wrote count bytes at writtenNs: the time from which the first of them is on its
    // way; each then takes kByteNs to arrive.
    uint64_t CarryHostBytes(size_t count, uint64_t writtenNs);

    // Sends an answer to a request whose last byte arrived at requestEndNs, shaped by the
    // fault's timing, if any.
    void Answer(const std::vector<uint8_t>& frame, uint64_t requestEndNs, const FaultRule* fault);
    uint64_t AnswerNs() const { return answerNs_; }
    // When the module's last queued byte has arrived.
    uint64_t FreeAtNs() const { return freeNs_; }

    // The next byte the module puts on the line and when it has fully arrived at the host.
    bool PeekByte(uint64_t& dueNs, uint8_t& byte);
    void PopByte();
    // The host threw away what it had received by nowNs.
    void DropArrived(uint64_t nowNs);

    // Set once a hang-up fault cut the line: from then on nothing gets through.
    std::optional<uint64_t> HangUpAtNs() const { return hangUpAtNs_; }
    // The module lost its power at atNs: nothing it was still sending gets out.
    void CutAt(uint64_t atNs);
    // A fresh line after a hang-up: nothing in flight.
    void Reconnect();

private:
    struct TimedByte {
        uint64_t dueNs;
        uint8_t byte;
    };

    void Queue(const std::vector<uint8_t>& frame, uint64_t startNs, const FaultRule* fault);
    void QueueStream();

    FrameLog& log_;
    uint64_t answerNs_;
    uint64_t hostFreeNs_ = 0;
    std::deque<TimedByte> out_;
    uint64_t freeNs_ = 0;
    bool streaming_ = false;
    size_t streamIndex_ = 0;
    std::optional<uint64_t> hangUpAtNs_;
};

}  // namespace vm430::sim
