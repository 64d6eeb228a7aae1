/*
 * Appends each entry to a bounded deque and maps sequence numbers onto its positions through a
 * running count.
 */
#include "FrameLog.h"

#include <algorithm>

namespace vm430::sim {

void FrameLog::Add(LogEntry entry) {
    if (listener_) {
        listener_(entry);
    }
    commandFrames_ += entry.kind == LogEntry::Kind::Command ? 1 : 0;
    ++next_;
    kept_.push_back(std::move(entry));
    if (kept_.size() > kKept) {
        kept_.pop_front();
    }
}

FrameLog::Range FrameLog::Since(uint64_t sequence) const {
    const uint64_t oldest = next_ - kept_.size();
    // With 300 frames so far and 256 kept, the oldest is 44, so sequence 50 skips 6 entries.
    const uint64_t skipped =
        std::min<uint64_t>(sequence > oldest ? sequence - oldest : 0, kept_.size());
    return {kept_.begin() + static_cast<ptrdiff_t>(skipped), kept_.end()};
}

}  // namespace vm430::sim
