#include "Line.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace vm430::sim {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;
// What a streaming device sends: text, never a frame start.
constexpr std::string_view kStreamText =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

}  // namespace

uint64_t Line::CarryHostBytes(size_t count, uint64_t writtenNs) {
    const uint64_t startNs = std::max(writtenNs, hostFreeNs_);
    hostFreeNs_ = startNs + count * kByteNs;
    return startNs;
}

void Line::Answer(const std::vector<uint8_t>& frame, uint64_t requestEndNs,
                  const FaultRule* fault) {
    Queue(frame, std::max(requestEndNs + answerNs_, freeNs_), fault);
}

// The log shows what actually goes on the line: nothing of a frame that a stream replaces,
// the first half of one that a hang-up cuts.
void Line::Queue(const std::vector<uint8_t>& frame, uint64_t startNs, const FaultRule* fault) {
    const Fault kind = fault ? fault->fault : Fault::Silence;
    const uint64_t gapNs = fault ? uint64_t{fault->gapMs} * kNsPerMs : 0;
    LogEntry entry{
        LogEntry::Kind::Answer, startNs + kByteNs, {}, fault ? std::string(FaultName(kind)) : ""};
    if (fault && kind == Fault::Stream) {
        freeNs_ = startNs;
        streaming_ = true;
        log_.Add(std::move(entry));
        return;
    }
    uint64_t due = startNs;
    for (size_t i = 0; i < frame.size(); ++i) {
        const bool half = i == frame.size() / 2;
        if (fault && kind == Fault::HangUp && half) {
            hangUpAtNs_ = due;
            break;
        }
        if (fault && ((kind == Fault::Trickle && i > 0) || (kind == Fault::MidFrameGap && half))) {
            due += gapNs;
        }
        due += kByteNs;
        out_.push_back({due, frame[i]});
        entry.bytes.push_back(frame[i]);
    }
    freeNs_ = due;
    log_.Add(std::move(entry));
}

void Line::QueueStream() {
    freeNs_ += kByteNs;
    out_.push_back({freeNs_, static_cast<uint8_t>(kStreamText[streamIndex_])});
    streamIndex_ = (streamIndex_ + 1) % kStreamText.size();
}

bool Line::PeekByte(uint64_t& dueNs, uint8_t& byte) {
    if (out_.empty() && streaming_) {
        QueueStream();
    }
    if (out_.empty()) {
        return false;
    }
    dueNs = out_.front().dueNs;
    byte = out_.front().byte;
    return true;
}

void Line::PopByte() {
    if (!out_.empty()) {
        out_.pop_front();
    }
}

void Line::DropArrived(uint64_t nowNs) {
    while (!out_.empty() && out_.front().dueNs <= nowNs) {
        out_.pop_front();
    }
    // A stream goes on behind the purge; only its bytes from now on are still to come.
    if (streaming_ && out_.empty()) {
        freeNs_ = std::max(freeNs_, nowNs);
    }
}

void Line::CutAt(uint64_t atNs) {
    while (!out_.empty() && out_.back().dueNs > atNs) {
        out_.pop_back();
    }
    streaming_ = false;
    freeNs_ = std::min(freeNs_, atNs);
}

void Line::Reconnect() {
    out_.clear();
    streaming_ = false;
    hangUpAtNs_.reset();
}

}  // namespace vm430::sim
