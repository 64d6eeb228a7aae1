// The simulator's frame log: bounded to its last frames, yet a reader that comes back now and
// then sees every frame since its mark once, and a listener sees every frame.
#include <gtest/gtest.h>

#include <vector>

#include "FrameLog.h"

namespace vm430::sim {
namespace {

constexpr uint64_t kKept = FrameLog::kKept;

// Frame i arrives at i ns; every third is a command.
void AddFrames(FrameLog& log, uint64_t from, uint64_t count) {
    // Frame i is stamped atNs = i, so the tests identify frames by time; its one payload byte is i
    // cut to eight bits and repeats after 255.
    for (uint64_t i = from; i < from + count; ++i) {
        const LogEntry::Kind kind = i % 3 == 0 ? LogEntry::Kind::Command : LogEntry::Kind::Answer;
        log.Add({kind, i, {uint8_t(i)}, ""});
    }
}

// Collects the arrival times in the order the range yields them.
std::vector<uint64_t> Times(FrameLog::Range entries) {
    std::vector<uint64_t> times;
    for (const LogEntry& entry : entries) {
        times.push_back(entry.atNs);
    }
    return times;
}

// Half-open: Numbers(5, 8) gives 5, 6, 7.
std::vector<uint64_t> Numbers(uint64_t from, uint64_t to) {
    std::vector<uint64_t> numbers;
    for (uint64_t i = from; i < to; ++i) {
        numbers.push_back(i);
    }
    return numbers;
}

TEST(FrameLog, KeepsOnlyTheLastFramesButCountsThemAll) {
    FrameLog log;
    AddFrames(log, 0, 3 * kKept + 10);
    ASSERT_EQ(log.Kept().size(), kKept);
    // 3 * kKept + 10 frames leave only the last kKept, numbered 2 * kKept + 10 to 3 * kKept + 9,
    // while NextSequence and CommandFrames still count every frame added.
    EXPECT_EQ(log.Kept().front().atNs, 2 * kKept + 10);
    EXPECT_EQ(log.Kept().back().atNs, 3 * kKept + 9);
    EXPECT_EQ(log.NextSequence(), 3 * kKept + 10);
    EXPECT_EQ(log.CommandFrames(), kKept + 4) << "frames 0, 3, 6 ... 3 * kKept + 9";
}

TEST(FrameLog, GivesEachFrameSinceAMarkOnce) {
    struct Case {
        const char* name;
        uint64_t before;  // frames before the mark
        uint64_t after;   // frames after it
        std::vector<uint64_t> seen;
    };
    // The last case marks after kKept + 7 frames and adds exactly kKept more, so every frame since
    // the mark is still kept though the older ones are gone.
    const std::vector<Case> cases{
        {"nothing since", 5, 0, {}},
        {"a few since", 5, 3, {5, 6, 7}},
        {"after the ring has turned", 2 * kKept + 1, 4, Numbers(2 * kKept + 1, 2 * kKept + 5)},
        {"a whole ring's worth since", kKept + 7, kKept, Numbers(kKept + 7, 2 * kKept + 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLog log;
        AddFrames(log, 0, c.before);
        // NextSequence is the number of frames added so far, which is the number the next frame
        // gets, so Since(mark) starts with the first frame added after this point.
        const uint64_t mark = log.NextSequence();
        AddFrames(log, c.before, c.after);
        EXPECT_EQ(Times(log.Since(mark)), c.seen);
        const uint64_t next = log.NextSequence();
        EXPECT_TRUE(log.Since(next).empty()) << "the next mark starts afresh";
    }
}

TEST(FrameLog, ShowsWhenMoreFramesPassedThanItKeeps) {
    FrameLog log;
    AddFrames(log, 0, 10);
    const uint64_t mark = log.NextSequence();
    // Ten frames before the mark and kKept + 5 after make kKept + 15 in all, so frames 10 to 14
    // are overwritten and the kept ones run from 15 to kKept + 14.
    AddFrames(log, 10, kKept + 5);
    const FrameLog::Range since = log.Since(mark);
    EXPECT_EQ(since.size(), kKept);
    EXPECT_LT(since.size(), log.NextSequence() - mark) << "a reader can tell that it lost some";
    EXPECT_EQ(since.front().atNs, 15u) << "what is kept, from the oldest on";
}

TEST(FrameLog, ItsListenerSeesEveryFrameAsItComes) {
    FrameLog log;
    std::vector<uint64_t> heard;
    log.SetListener([&heard](const LogEntry& entry) { heard.push_back(entry.atNs); });
    AddFrames(log, 0, 2 * kKept);
    EXPECT_EQ(heard, Numbers(0, 2 * kKept));
    // An empty function removes the listener.
    log.SetListener({});
    AddFrames(log, 2 * kKept, 1);
    EXPECT_EQ(heard.size(), 2 * kKept) << "no calls once it is gone";
}

}  // namespace
}  // namespace vm430::sim
