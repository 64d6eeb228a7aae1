#include "FrameFinder.h"

#include <algorithm>

#include "BootProtocol.h"
#include "ModuleProtocol.h"

namespace vm430::sim {

namespace {

// An application frame's size by its length byte; SIZE_MAX until that byte has come.
size_t AppFrameSize(std::span<const uint8_t> bytes) {
    return bytes.size() > frame::kLengthOffset
               ? size_t{bytes[frame::kLengthOffset]} + frame::kOverhead
               : SIZE_MAX;
}

}  // namespace

FrameFinder::FrameFinder(Handler& handler, FrameLog& log) : handler_(handler), log_(log) {
    bytes_.reserve(boot::kMaxFrameSize);
    times_.reserve(boot::kMaxFrameSize);
}

// Bytes that stop coming for too long make no frame.
void FrameFinder::Receive(uint8_t byte, uint64_t atNs) {
    if (!bytes_.empty() && atNs - lastByteNs_ > kTimeoutNs) {
        DropGarbage(bytes_.size(), "incomplete");
    }
    lastByteNs_ = atNs;
    bytes_.push_back(byte);
    times_.push_back(atNs);
    FindFrames();
}

void FrameFinder::Clear() {
    bytes_.clear();
    times_.clear();
    logged_ = 0;
}

// Frames are found by their start bytes; what does not make one is dropped.
void FrameFinder::FindFrames() {
    while (!bytes_.empty()) {
        const size_t before = bytes_.size();
        if (!IsStart(bytes_[0])) {
            DropGarbage(NextStart(0), "");
        } else if (bytes_[0] == boot::kStart) {
            TakeBootFrame();
        } else {
            TakeAppFrame();
        }
        if (bytes_.size() == before && !SkipToWholeFrame()) {
            return;
        }
        if (handler_.Restarting()) {
            Clear();
        }
    }
}

bool FrameFinder::IsStart(uint8_t byte) const {
    return byte == boot::kStart || (byte == frame::kStart && handler_.HearsAppFrames());
}

size_t FrameFinder::NextStart(size_t from) const {
    const auto start = std::find_if(bytes_.begin() + static_cast<ptrdiff_t>(from), bytes_.end(),
                                    [this](uint8_t byte) { return IsStart(byte); });
    return static_cast<size_t>(start - bytes_.begin());
}

// A start byte in noise can promise a frame that ends far beyond the real one behind it; once a
// whole, valid frame sits further on, the promise is not waited for.
bool FrameFinder::SkipToWholeFrame() {
    for (size_t at = NextStart(1); at < bytes_.size(); at = NextStart(at + 1)) {
        if (WholeFrameAt(at)) {
            DropGarbage(at, "");
            return true;
        }
    }
    return false;
}

bool FrameFinder::WholeFrameAt(size_t at) const {
    const std::span<const uint8_t> rest = std::span(bytes_).subspan(at);
    if (rest[0] == boot::kStart) {
        return boot::WholeFrameSize(rest).has_value();
    }
    const size_t total = AppFrameSize(rest);
    return total <= rest.size() && frame::IsWhole(rest.first(total));
}

// An application frame is as long as its length byte says; a bad one is dropped whole.
void FrameFinder::TakeAppFrame() {
    const size_t total = AppFrameSize(bytes_);
    if (bytes_.size() < total) {
        return;
    }
    const Bytes frame(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(total));
    const uint64_t startNs = times_.front();
    const uint64_t endNs = times_.back();
    DropFront(total);
    if (!frame::IsWhole(frame)) {
        log_.Add({LogEntry::Kind::Garbage, startNs, frame, "bad frame"});
        return;
    }
    handler_.AppFrame(frame, startNs, endNs);
}

// A start byte begins a candidate as long as its length says; one that is too long or fails
// its CRC is no frame, and the search goes on from the byte after its start.
void FrameFinder::TakeBootFrame() {
    if (bytes_.size() < boot::kHeaderSize) {
        return;
    }
    const size_t length = boot::GetU16(bytes_, boot::kLengthOffset);
    if (length > boot::kMaxPayload) {
        DropGarbage(NextStart(1), "too long");
        return;
    }
    const size_t total = boot::kHeaderSize + length + boot::kTrailerSize;
    if (bytes_.size() < total) {
        return;
    }
    const std::span<const uint8_t> frame = std::span(bytes_).first(total);
    const uint64_t startNs = times_.front();
    const uint64_t endNs = times_.back();
    if (!boot::CrcHolds(frame)) {
        BootFrameFailed(total, endNs, "bad CRC");
        return;
    }
    if (const std::optional<size_t> damaged = handler_.BootFrame(frame, startNs, endNs)) {
        bytes_[*damaged] ^= 0xFF;
        BootFrameFailed(total, endNs, "damaged");
        return;
    }
    DropFront(total);
}

void FrameFinder::BootFrameFailed(size_t total, uint64_t endNs, std::string note) {
    const uint8_t seq = bytes_[boot::kSeqOffset];
    LogUnlogged(total, std::move(note));
    DropGarbage(NextStart(1), "");
    handler_.BootFrameFailed(seq, endNs);
}

// Logs as garbage those of the first count bytes that are not in the log yet.
void FrameFinder::LogUnlogged(size_t count, std::string note) {
    if (count > logged_) {
        const auto from = bytes_.begin() + static_cast<ptrdiff_t>(logged_);
        log_.Add({LogEntry::Kind::Garbage, times_[logged_],
                  Bytes(from, bytes_.begin() + static_cast<ptrdiff_t>(count)), std::move(note)});
        logged_ = count;
    }
}

void FrameFinder::DropGarbage(size_t count, std::string note) {
    LogUnlogged(count, std::move(note));
    DropFront(count);
}

void FrameFinder::DropFront(size_t count) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(count));
    times_.erase(times_.begin(), times_.begin() + static_cast<ptrdiff_t>(count));
    logged_ = logged_ > count ? logged_ - count : 0;
}

}  // namespace vm430::sim
