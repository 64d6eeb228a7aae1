/*
 * Builds boot-loader frames and finds them again in a noisy byte stream. AppendFrame writes the
 * header, the payload and a big-endian CRC computed over every byte after the start byte. Payload
 * fields use the little-endian Put and Get helpers. FrameParser keeps bytes from a start byte
 * onward. Next checks each candidate's length, its completeness and its CRC in that order. A
 * candidate that fails loses its start byte, and the parser resynchronizes on the next 0xB5. CRC
 * failures are counted until TakeCrcFailures reads and clears the count.
 */
#include "BootProtocol.h"

#include <algorithm>
#include <utility>

namespace vm430::boot {

// Works bit by bit, most significant bit first. Each byte is XORed into the high byte, then the
// value shifts eight times, XORing 0x1021 whenever the top bit falls out. Passing an earlier
// result as crc continues the sum, so Crc16(b, Crc16(a)) equals the CRC of a followed by b.
uint16_t Crc16(std::span<const uint8_t> bytes, uint16_t crc) {
    for (const uint8_t byte : bytes) {
        crc = static_cast<uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

void AppendFrame(std::vector<uint8_t>& out, uint8_t type, uint8_t seq,
                 std::span<const uint8_t> payload) {
    // start marks where this frame begins, so the CRC skips both the frame's own start byte and
    // any frames already in out.
    const size_t start = out.size();
    out.push_back(kStart);
    out.push_back(type);
    out.push_back(seq);
    PutU16(out, static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    const uint16_t crc = Crc16(std::span(out).subspan(start + 1));
    // The CRC goes out high byte first, unlike the little-endian length.
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

std::optional<size_t> WholeFrameSize(std::span<const uint8_t> bytes, size_t maxPayload) {
    if (bytes.size() < kHeaderSize || bytes[0] != kStart) {
        return std::nullopt;
    }
    const size_t length = GetU16(bytes, kLengthOffset);
    const size_t total = kHeaderSize + length + kTrailerSize;
    // Example: a 10-byte payload needs 5 + 10 + 2 = 17 bytes. An oversized length fails here
    // without waiting for more bytes.
    if (length > maxPayload || bytes.size() < total || !CrcHolds(bytes.first(total))) {
        return std::nullopt;
    }
    return total;
}

bool CrcHolds(std::span<const uint8_t> frame) {
    const size_t size = frame.size();
    // The last two bytes hold the CRC, read big-endian. It is checked against the sum from the
    // type byte through the payload.
    const uint16_t crc = static_cast<uint16_t>(frame[size - 2] << 8 | frame[size - 1]);
    return Crc16(frame.subspan(1, size - 1 - kTrailerSize)) == crc;
}

// Example: BeginPayload(0, 0x1234, 256) gives 00 00 00 00 34 12 00 00 00 01.
std::vector<uint8_t> BeginPayload(uint32_t address, uint32_t length, uint16_t blockSize) {
    std::vector<uint8_t> payload;
    payload.reserve(kBeginSize);
    PutU32(payload, address);
    PutU32(payload, length);
    PutU16(payload, blockSize);
    return payload;
}

std::vector<uint8_t> VerifyPayload(uint16_t imageSum) {
    std::vector<uint8_t> payload;
    PutU16(payload, imageSum);
    return payload;
}

void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, static_cast<uint16_t>(value));
    PutU16(out, static_cast<uint16_t>(value >> 16));
}

// There is no bounds check here; callers must make sure bytes holds at least at + 2 bytes.
uint16_t GetU16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
    return GetU16(bytes, at) | uint32_t{GetU16(bytes, at + 2)} << 16;
}

// The limit is capped at kMaxPayload. The reserve lets one largest frame fit without reallocating.
FrameParser::FrameParser(size_t maxPayload) : maxPayload_(std::min(maxPayload, kMaxPayload)) {
    pending_.reserve(kHeaderSize + maxPayload_ + kTrailerSize);
}

// Bytes before any start byte are dropped, so pending_ is either empty or begins with kStart.
void FrameParser::Feed(uint8_t byte) {
    if (pending_.empty() && byte != kStart) {
        return;
    }
    pending_.push_back(byte);
}

std::optional<Frame> FrameParser::Next() {
    // Each pass returns, or else drops at least the leading byte, so the loop always ends.
    while (pending_.size() >= kHeaderSize) {
        const size_t length = GetU16(pending_, kLengthOffset);
        if (length > maxPayload_) {
            SkipToNextStart();
            continue;
        }
        const size_t total = kHeaderSize + length + kTrailerSize;
        // If the frame is still short, a whole frame found later in the buffer is taken in its
        // place; otherwise the parser waits for more bytes.
        if (pending_.size() < total) {
            if (!SkipToWholeFrame()) {
                return std::nullopt;
            }
            continue;
        }
        if (!CrcHolds(std::span(pending_).first(total))) {
            ++crcFailures_;
            SkipToNextStart();
            continue;
        }
        Frame frame{pending_[kTypeOffset], pending_[kSeqOffset],
                    std::vector<uint8_t>(pending_.begin() + kHeaderSize,
                                         pending_.begin() + static_cast<ptrdiff_t>(total) - 2)};
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(total));
        // Bytes left after the frame that do not begin a new frame are dropped, which keeps
        // pending_ starting with kStart.
        if (!pending_.empty() && pending_.front() != kStart) {
            SkipToNextStart();
        }
        return frame;
    }
    return std::nullopt;
}

int FrameParser::TakeCrcFailures() {
    return std::exchange(crcFailures_, 0);
}

// A start byte in noise can promise a frame that ends far beyond the real one behind it; once a
// whole frame with a correct CRC sits further on, the promise is not waited for.
bool FrameParser::SkipToWholeFrame() {
    // Example: a noise B5 claims 900 bytes, and a correct 7-byte empty frame starts at offset 5.
    // The check at 5 succeeds, so the 5 bytes before it are erased.
    for (size_t at = 1; at < pending_.size(); ++at) {
        if (WholeFrameSize(std::span(pending_).subspan(at), maxPayload_)) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
            return true;
        }
    }
    return false;
}

// Drops the start byte of a candidate that failed and everything up to the next start byte.
void FrameParser::SkipToNextStart() {
    // The search starts past the first byte, so the failed start is always dropped. With no later
    // start byte, everything is cleared.
    const auto next = std::find(pending_.begin() + 1, pending_.end(), kStart);
    pending_.erase(pending_.begin(), next);
}

}  // namespace vm430::boot
