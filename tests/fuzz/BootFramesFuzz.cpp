// The boot-loader frame parser. Input: the parser's payload limit (byte 0, times 5), how many
// bytes go in between looks for frames (byte 1), where the rest splits into a part A and a
// part B (byte 2), then the bytes on the line.
//
// Every frame the parser gives must keep its limit, be a frame that was on the line, and
// encode again to a frame whose CRC holds. The parser may hold on to no more than one frame's
// worth of bytes: after A and a frame's length of bytes that start no frame, it must find in
// B exactly what a fresh parser finds there.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "BootProtocol.h"
#include "FuzzCheck.h"

namespace vm430::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

struct Found {
    std::vector<boot::Frame> frames;
    std::vector<int> crcFailures;  // after each chunk
};

class Line {
public:
    Line(size_t maxPayload, size_t chunk)
        : parser_(maxPayload),
          maxPayload_(std::min(maxPayload, boot::kMaxPayload)),
          chunk_(chunk) {}

    // Feeds the bytes a chunk at a time, taking the frames after each chunk.
    Found Feed(std::span<const uint8_t> bytes) {
        Found found;
        for (size_t at = 0; at < bytes.size(); at += chunk_) {
            for (const uint8_t byte : bytes.subspan(at, std::min(chunk_, bytes.size() - at))) {
                parser_.Feed(byte);
                seen_.push_back(byte);
            }
            while (std::optional<boot::Frame> frame = parser_.Next()) {
                CheckFrame(*frame);
                found.frames.push_back(std::move(*frame));
            }
            found.crcFailures.push_back(parser_.TakeCrcFailures());
        }
        return found;
    }

private:
    void CheckFrame(const boot::Frame& frame) const {
        Check(frame.payload.size() <= maxPayload_, "a payload over the parser's limit");
        Bytes encoded;
        boot::AppendFrame(encoded, frame.type, frame.seq, frame.payload);
        Check(boot::CrcHolds(encoded), "a frame does not encode to a frame whose CRC holds");
        Check(boot::WholeFrameSize(encoded, maxPayload_) == encoded.size(),
              "a frame does not encode to one whole frame");
        Check(
            std::search(seen_.begin(), seen_.end(), encoded.begin(), encoded.end()) != seen_.end(),
            "a frame that was never on the line");
    }

    boot::FrameParser parser_;
    size_t maxPayload_;
    size_t chunk_;
    Bytes seen_;
};

bool SameFrames(const Found& a, const Found& b) {
    return a.crcFailures == b.crcFailures &&
           std::ranges::equal(a.frames, b.frames, [](const boot::Frame& x, const boot::Frame& y) {
               return x.type == y.type && x.seq == y.seq && x.payload == y.payload;
           });
}

void CheckParser(std::span<const uint8_t> data) {
    if (data.size() < 3) {
        return;
    }
    const size_t maxPayload = size_t{data[0]} * 5;
    const size_t chunk = data[1] % 16 + 1;
    const std::span<const uint8_t> line = data.subspan(3);
    const size_t split = data[2] * line.size() / 256;

    Line used(maxPayload, chunk);
    used.Feed(line.first(split));
    const Bytes noStart(boot::kMaxFrameSize, 0x00);
    used.Feed(noStart);
    const Found afterUse = used.Feed(line.subspan(split));

    Line fresh(maxPayload, chunk);
    const Found afresh = fresh.Feed(line.subspan(split));
    Check(SameFrames(afterUse, afresh), "the parser remembers more than a frame's length");
}

}  // namespace
}  // namespace vm430::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm430::fuzz::CheckParser({data, size});
    return 0;
}
