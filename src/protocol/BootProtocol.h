#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The boot-loader protocol between the download library and the module's boot loader.
//
// A frame:  B5 | type | seq | length (2, little-endian) | payload (length) | CRC-16 (2, big-endian)
// The CRC (CCITT: polynomial 0x1021, initial value 0xFFFF) covers type to the payload's end.
// 0xB5 never starts a frame of the application protocol, whose frames start with 0x0E.
namespace vm430::boot {

inline constexpr uint8_t kStart = 0xB5;
inline constexpr size_t kHeaderSize = 5;   // start, type, seq, length
inline constexpr size_t kTrailerSize = 2;  // CRC
inline constexpr size_t kMaxPayload = 1024;
inline constexpr size_t kMaxFrameSize = kHeaderSize + kMaxPayload + kTrailerSize;
inline constexpr size_t kTypeOffset = 1;
inline constexpr size_t kSeqOffset = 2;
inline constexpr size_t kLengthOffset = 3;

// The identity that the boot loader reports and the tool asks for.
inline constexpr uint16_t kBootLoaderId = 0x9506;
inline constexpr uint16_t kBootLoaderKey = 0x824D;

// Block sizes that a download may use, and the most the boot loader stores.
inline constexpr uint16_t kMinBlockSize = 256;
inline constexpr uint16_t kMaxBlockSize = 1024;
inline constexpr uint32_t kImageCapacity = 65536;
// Where an image goes: the start of the image store, the only address the boot loader takes.
inline constexpr uint32_t kImageAddress = 0;

// Host to module.
enum class Request : uint8_t {
    Identify = 0x01,          // empty; the boot loader answers Identity, an application nothing
    EnterBootLoader = 0x02,   // empty; Ack, then a restart into the boot loader
    Begin = 0x03,             // address (4), length (4), block size (2); Ack or Nak
    Data = 0x04,              // seq = block number; the block's bytes; Ack or Nak with next block
    Verify = 0x05,            // checksum (2): the 16-bit sum of the image; Ack or Nak
    StartApplication = 0x06,  // empty; Ack and a restart into the application, or Nak
};

// Module to host. Ack and Nak carry the seq of the request they answer.
enum class Answer : uint8_t {
    Ack = 0x81,       // after Data: the next block expected (2)
    Nak = 0x82,       // reason (1), and after Data the next block expected (2)
    Identity = 0x83,  // id (2), key (2), capacity (4), largest block (2)
};
inline constexpr size_t kIdentitySize = 10;

// The payloads of Begin (with where each field stands) and of Verify.
inline constexpr size_t kBeginSize = 10;
inline constexpr size_t kBeginAddressAt = 0;
inline constexpr size_t kBeginLengthAt = 4;
inline constexpr size_t kBeginBlockSizeAt = 8;
inline constexpr size_t kVerifySize = 2;
std::vector<uint8_t> BeginPayload(uint32_t address, uint32_t length, uint16_t blockSize);
std::vector<uint8_t> VerifyPayload(uint16_t imageSum);

enum class NakReason : uint8_t {
    Damaged = 1,        // a frame arrived with a wrong CRC
    NotStarted = 2,     // Data or Verify without a Begin since the last restart
    EmptyImage = 3,     // Begin with length 0
    TooLarge = 4,       // Begin with more than the capacity
    BadAddress = 5,     // Begin with an address other than 0
    BadBlockSize = 6,   // Begin with a block size outside 256..1024
    Incomplete = 7,     // Verify before every block arrived
    WrongChecksum = 8,  // Verify with a sum other than the stored image's
    NoImage = 9,        // StartApplication without a verified image
    Refused = 10,       // anything else the boot loader will not do
};

struct Frame {
    uint8_t type = 0;
    uint8_t seq = 0;
    std::vector<uint8_t> payload;
};

uint16_t Crc16(std::span<const uint8_t> bytes, uint16_t crc = 0xFFFF);

// Appends a whole frame to out; payload of at most kMaxPayload bytes.
void AppendFrame(std::vector<uint8_t>& out, uint8_t type, uint8_t seq,
                 std::span<const uint8_t> payload);

// The size of the whole frame with a correct CRC that bytes start with, or nothing when they
// start with no such frame: too few bytes, a length over maxPayload, a wrong CRC.
std::optional<size_t> WholeFrameSize(std::span<const uint8_t> bytes,
                                     size_t maxPayload = kMaxPayload);
// Whether the CRC of a frame, start byte to CRC, is right.
bool CrcHolds(std::span<const uint8_t> frame);

// Little-endian fields of payloads.
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
uint16_t GetU16(std::span<const uint8_t> bytes, size_t at);
uint32_t GetU32(std::span<const uint8_t> bytes, size_t at);

// Finds frames in a stream of bytes that may hold noise, torn frames and frames with a wrong
// CRC. A start byte that does not lead to a whole, correct frame is skipped, and the search
// goes on from the byte after it, so a frame behind noise is never lost; nor is it held back
// by a false start whose length reaches beyond it.
class FrameParser {
public:
    explicit FrameParser(size_t maxPayload = kMaxPayload);

    // Takes one byte off the line.
    void Feed(uint8_t byte);
    // The next whole frame among the bytes taken, if there is one.
    std::optional<Frame> Next();
    // Frames begun that failed their CRC since the last call.
    int TakeCrcFailures();
    // Whether it holds the beginning of a frame that is not yet whole.
    bool Midway() const { return !pending_.empty(); }

private:
    bool SkipToWholeFrame();
    void SkipToNextStart();

    size_t maxPayload_;
    std::vector<uint8_t> pending_;  // from a start byte on
    int crcFailures_ = 0;
};

}  // namespace vm430::boot
