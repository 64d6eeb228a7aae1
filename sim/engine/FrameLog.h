#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vm430::sim {

// One frame on the line, as the simulator saw or sent it.
struct LogEntry {
    enum class Kind { Command, Answer, Garbage };
    Kind kind = Kind::Command;
    uint64_t atNs = 0;  // arrival of its first byte at the other side
    std::vector<uint8_t> bytes;
    std::string note;  // the fault applied, or what the module made of the frame
};

// The frames of the line, numbered in turn from 0. Only the last kKept are kept, so that a module
// that runs for days holds no more than those; a reader that marks NextSequence() and comes back
// before kKept more frames have passed still gets every frame since its mark, once. A listener
// sees every frame as it comes, kept or not.
class FrameLog {
public:
    static constexpr size_t kKept = 256;
    using Entries = std::deque<LogEntry>;
    using Listener = std::function<void(const LogEntry&)>;

    // A stretch of the kept frames, oldest first.
    class Range {
    public:
        using Iterator = Entries::const_iterator;
        Range(Iterator begin, Iterator end) : begin_(begin), end_(end) {}
        Iterator begin() const { return begin_; }
        Iterator end() const { return end_; }
        size_t size() const { return static_cast<size_t>(end_ - begin_); }
        bool empty() const { return begin_ == end_; }
        const LogEntry& front() const { return *begin_; }

    private:
        Iterator begin_;
        Iterator end_;
    };

    void Add(LogEntry entry);
    // An empty listener stops the calls.
    void SetListener(Listener listener) { listener_ = std::move(listener); }

    // The kept frames, oldest first.
    const Entries& Kept() const { return kept_; }
    // The number the next frame will get, which is also how many came so far.
    uint64_t NextSequence() const { return next_; }
    // The kept frames from number sequence on: fewer than NextSequence() - sequence when some of
    // them are no longer kept.
    Range Since(uint64_t sequence) const;
    // Frames of kind Command so far, kept or not.
    uint64_t CommandFrames() const { return commandFrames_; }

private:
    Entries kept_;
    uint64_t next_ = 0;
    uint64_t commandFrames_ = 0;
    Listener listener_;
};

}  // namespace vm430::sim
