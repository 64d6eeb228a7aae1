#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "SerialLink.h"

// The input of the response-recogniser target: the module's answer with the time each byte
// arrives. Byte 0 sets the clock's start, up to about 8 s before the 32-bit wrap; then chunks,
// each a gap byte (the silence before the chunk, in 1/128 of the silence time-out, so 128 is
// exactly the time-out), a count byte and that many bytes arriving together.
namespace vm430::fuzz {

struct Arrival {
    uint32_t atMs;  // after the command went out
    uint8_t byte;
};

struct LinkInput {
    uint32_t startMs = 0;
    std::vector<Arrival> answer;
};

inline uint32_t GapMs(uint8_t gapByte) {
    return gapByte * SerialLink::kSilenceMs / 128;
}

inline uint8_t GapByte(uint32_t gapMs) {
    const uint32_t scaled = (gapMs * 128 + SerialLink::kSilenceMs - 1) / SerialLink::kSilenceMs;
    return static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
}

inline LinkInput DecodeLinkInput(std::span<const uint8_t> data) {
    LinkInput input;
    if (data.empty()) {
        return input;
    }
    input.startMs = 0u - uint32_t{data[0]} * 32;
    uint32_t at = 0;
    for (size_t i = 1; i + 1 < data.size();) {
        at += GapMs(data[i]);
        const size_t count = data[i + 1];
        i += 2;
        for (size_t k = 0; k < count && i < data.size(); ++k, ++i) {
            input.answer.push_back({at, data[i]});
        }
    }
    return input;
}

// Chunks of at most 255 bytes, each at the time of its first byte (rounded up to the gap's
// resolution).
inline std::vector<uint8_t> EncodeLinkInput(uint8_t startByte, std::span<const Arrival> answer) {
    std::vector<uint8_t> out{startByte};
    uint32_t at = 0;
    size_t countAt = 0;
    for (size_t i = 0; i < answer.size(); ++i) {
        const bool newChunk = i == 0 || answer[i].atMs > at || out[countAt] == 255;
        if (newChunk) {
            const uint8_t gap = GapByte(answer[i].atMs > at ? answer[i].atMs - at : 0);
            at += GapMs(gap);
            out.push_back(gap);
            countAt = out.size();
            out.push_back(0);
        }
        out.push_back(answer[i].byte);
        ++out[countAt];
    }
    return out;
}

}  // namespace vm430::fuzz
