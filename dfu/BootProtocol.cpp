/*
 * Builds and reads the boot loader's wire frames. A frame is a start byte, a type, a sequence
 * number, a 16-bit little-endian payload length, the payload, and a CRC-16 that is sent high byte
 * first. The CRC covers everything after the start byte. AppendFrame writes frames. FrameParser
 * keeps the received bytes in pending_: Feed appends them, and each Next call returns at most one
 * checked frame. The parser resyncs on the next start byte after a bad length or a bad CRC, and it
 * counts CRC failures until TakeCrcFailures is called.
 */
#include "BootProtocol.h"

#include <algorithm>
#include <utility>

namespace vm430::boot {

// Bitwise CRC with polynomial 0x1021, most significant bit first; crc carries the running value,
// so a long run can be checked in pieces.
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
    // The CRC span starts one past the start byte of this frame, so frames already in out are not
    // covered.
    const size_t start = out.size();
    out.push_back(kStart);
    out.push_back(type);
    out.push_back(seq);
    // Length is little-endian, while the CRC below goes high byte first; for example, a length of
    // 0x0102 is written 02 01.
    PutU16(out, static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    const uint16_t crc = Crc16(std::span(out).subspan(start + 1));
    out.push_back(static_cast<uint8_t>(crc >> 8));
    out.push_back(static_cast<uint8_t>(crc));
}

// Low byte first: 0x1234 becomes 34 12.
void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    PutU16(out, static_cast<uint16_t>(value));
    PutU16(out, static_cast<uint16_t>(value >> 16));
}

uint16_t GetU16(std::span<const uint8_t> bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t GetU32(std::span<const uint8_t> bytes, size_t at) {
    return GetU16(bytes, at) | uint32_t{GetU16(bytes, at + 2)} << 16;
}

FrameParser::FrameParser(size_t maxPayload) : maxPayload_(std::min(maxPayload, kMaxPayload)) {
    // Room for one whole frame of the largest accepted payload, the limit clamped to kMaxPayload.
    pending_.reserve(kHeaderSize + maxPayload_ + kTrailerSize);
}

void FrameParser::Feed(uint8_t byte) {
    // Bytes before a start byte are dropped, so pending_ is always either empty or begins with
    // kStart, which Next relies on when it reads the header at offset 0.
    if (pending_.empty() && byte != kStart) {
        return;
    }
    pending_.push_back(byte);
}

std::optional<Frame> FrameParser::Next() {
    // Each pass either returns a frame, returns nullopt to wait for bytes, or removes at least the
    // leading start byte, so the loop ends.
    while (pending_.size() >= kHeaderSize) {
        const size_t length = GetU16(pending_, 3);
        if (length > maxPayload_) {
            SkipToNextStart();
            continue;
        }
        // For example, a length field of 16 needs kHeaderSize + 16 + kTrailerSize bytes before the
        // frame can be checked.
        const size_t total = kHeaderSize + length + kTrailerSize;
        if (pending_.size() < total) {
            // An unfinished candidate is waited for, unless a complete frame with a good CRC
            // already sits after it.
            if (!SkipToWholeFrame()) {
                return std::nullopt;
            }
            continue;
        }
        if (!CrcHolds(0, total)) {
            ++crcFailures_;
            SkipToNextStart();
            continue;
        }
        Frame frame{pending_[1], pending_[2],
                    std::vector<uint8_t>(pending_.begin() + kHeaderSize,
                                         pending_.begin() + static_cast<ptrdiff_t>(total) - 2)};
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(total));
        // Leftover bytes that do not begin with a start byte are dropped up to the next one, which
        // keeps the invariant that Feed set up.
        if (!pending_.empty() && pending_.front() != kStart) {
            SkipToNextStart();
        }
        return frame;
    }
    return std::nullopt;
}

void FrameParser::Reset() {
    pending_.clear();
}

int FrameParser::TakeCrcFailures() {
    // Returns the failures since the last call and restarts the count at zero.
    return std::exchange(crcFailures_, 0);
}

// A start byte in noise can promise a frame that ends far beyond the real one behind it; once a
// whole frame with a correct CRC sits further on, the promise is not waited for.
bool FrameParser::SkipToWholeFrame() {
    // The scan starts at 1 because position 0 is the stalled candidate, and it looks only where a
    // whole header is present.
    for (size_t at = 1; at + kHeaderSize <= pending_.size(); ++at) {
        if (pending_[at] != kStart) {
            continue;
        }
        const size_t length = GetU16(pending_, at + 3);
        const size_t total = kHeaderSize + length + kTrailerSize;
        if (length <= maxPayload_ && at + total <= pending_.size() && CrcHolds(at, total)) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(at));
            return true;
        }
    }
    return false;
}

bool FrameParser::CrcHolds(size_t at, size_t total) const {
    // Covers type, sequence number, length and payload, but not the start byte or the two CRC
    // bytes.
    const std::span<const uint8_t> covered(pending_.data() + at + 1, total - 1 - kTrailerSize);
    const size_t end = at + total;
    return Crc16(covered) == static_cast<uint16_t>(pending_[end - 2] << 8 | pending_[end - 1]);
}

// Drops the start byte of a candidate that failed and everything up to the next start byte.
void FrameParser::SkipToNextStart() {
    // When no later start byte exists, the whole buffer is cleared.
    const auto next = std::find(pending_.begin() + 1, pending_.end(), kStart);
    pending_.erase(pending_.begin(), next);
}

}  // namespace vm430::boot
