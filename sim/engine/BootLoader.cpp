/*
 * Implements the boot loader's side of the boot protocol on top of the shared ModuleState. Each
 * boot frame with a good CRC goes through Take, which asks the FaultPlan for a fault; a damage
 * fault only returns a byte offset, and otherwise Handle logs the frame, applies restart, silence
 * or refusal faults, builds a Reply through AnswerTo and sends it with Send. A reply can carry
 * restartTo, and Restarts then restarts the module once the answer is out. The calls must come in
 * order: Begin creates download_, Data stores blocks, Verify needs every block and sets
 * imageVerified, and StartApplication needs imageVerified.
 */
#include "BootLoader.h"

#include <algorithm>
#include <string>

#include "FirmwareImage.h"

namespace vm430::sim {

namespace {

using boot::Answer;
using boot::NakReason;
using boot::Request;

// The bytes between the header and the CRC trailer.
size_t PayloadSize(std::span<const uint8_t> frame) {
    return frame.size() - boot::kHeaderSize - boot::kTrailerSize;
}

}  // namespace

// Rounds up, so a last partial block counts as a block: a length of 1000 with blockSize 256 gives
// (1000 + 255) / 256 = 4.
uint16_t BootLoader::Download::Blocks() const {
    return static_cast<uint16_t>((length + blockSize - 1) / blockSize);
}

// The last block is the remainder. With the numbers above, block 3 is min(256, 1000 - 768) = 232
// bytes. The caller must keep block below Blocks().
size_t BootLoader::Download::BlockLength(uint16_t block) const {
    return std::min<size_t>(blockSize, length - size_t{block} * blockSize);
}

BootLoader::BootLoader(ModuleState& state, Line& line, FrameLog& log, FaultPlan& faults,
                       Restarts& restarts)
    : state_(state), line_(line), log_(log), faults_(faults), restarts_(restarts) {}

// A damage fault flips a byte in the middle of the payload, or the CRC's last byte when there
// is no payload.
std::optional<size_t> BootLoader::Take(std::span<const uint8_t> frame, uint64_t startNs,
                                       uint64_t endNs) {
    // For boot frames the seq goes in as the detail, which a rule's block selector compares with
    // for Data frames.
    const FaultRule* fault =
        faults_.Next({true, frame[boot::kTypeOffset], frame[boot::kSeqOffset]});
    if (Is(fault, Fault::Damage)) {
        const size_t length = PayloadSize(frame);
        // With a 10-byte payload the flipped byte is header + 5; with none it is the frame's last
        // byte. The frame is then not handled here; the caller is expected to report it through
        // Failed.
        return length > 0 ? boot::kHeaderSize + length / 2 : frame.size() - 1;
    }
    Handle(frame, startNs, endNs, fault);
    return std::nullopt;
}

// During a download the boot loader asks for the block it expects, once until that block
// arrives, so that the noise after a damaged frame cannot set off a flood of requests.
void BootLoader::Failed(uint8_t seq, uint64_t endNs) {
    // damagedNaked remembers the expected block that was already reported. Storing a block
    // advances expected, which allows one more Nak for the next block.
    if (state_.mode != Mode::BootLoader || !download_ ||
        download_->damagedNaked == download_->expected) {
        return;
    }
    download_->damagedNaked = download_->expected;
    Send(Nak(uint8_t(Request::Data), NakReason::Damaged), seq, endNs, nullptr);
}

// The application heeds only the request to enter the boot loader.
void BootLoader::Handle(std::span<const uint8_t> frame, uint64_t startNs, uint64_t endNs,
                        const FaultRule* fault) {
    const uint8_t type = frame[boot::kTypeOffset];
    const uint8_t seq = frame[boot::kSeqOffset];
    const bool ignored =
        state_.mode == Mode::Application && type != uint8_t(Request::EnterBootLoader);
    // Ignored and faulted frames are logged too. The note is the fault's name for silence or
    // restart, "ignored" for frames the application does not heed, and otherwise empty.
    log_.Add({LogEntry::Kind::Command, startNs, Bytes(frame.begin(), frame.end()),
              Unanswered(fault) ? std::string(FaultName(fault->fault))
              : ignored         ? "ignored"
                                : ""});
    // Checked before ignored, so a restart fault cuts power even on a frame the application would
    // ignore.
    if (Is(fault, Fault::Restart)) {
        restarts_.PowerCut(endNs);
        return;
    }
    if (ignored || Is(fault, Fault::Silence)) {
        return;
    }
    const Payload payload = frame.subspan(boot::kHeaderSize, PayloadSize(frame));
    // A refusal never reaches AnswerTo, so it changes no download or image state.
    const Reply reply =
        Is(fault, Fault::Refusal) ? Nak(type, NakReason::Refused) : AnswerTo(type, seq, payload);
    Send(reply, seq, endNs, fault);
    // The restart is timed at the moment the line reports itself free, after the answer has gone
    // out.
    if (reply.restartTo) {
        restarts_.Restart(line_.FreeAtNs(), *reply.restartTo);
    }
}

BootLoader::Reply BootLoader::AnswerTo(uint8_t type, uint8_t seq, Payload payload) {
    switch (static_cast<Request>(type)) {
        case Request::Identify: {
            Reply identity{Answer::Identity, {}, std::nullopt};
            boot::PutU16(identity.payload, boot::kBootLoaderId);
            boot::PutU16(identity.payload, boot::kBootLoaderKey);
            boot::PutU32(identity.payload, boot::kImageCapacity);
            boot::PutU16(identity.payload, boot::kMaxBlockSize);
            return identity;
        }
        case Request::EnterBootLoader: {
            // Entering while already in the boot loader is acknowledged with no restart.
            const bool restart = state_.mode == Mode::Application;
            return {Answer::Ack, {}, restart ? std::optional(Mode::BootLoader) : std::nullopt};
        }
        case Request::Begin:
            return BeginDownload(payload);
        case Request::Data:
            return StoreBlock(seq, payload);
        case Request::Verify:
            return VerifyImage(payload);
        case Request::StartApplication:
            return StartApplication();
    }
    // A type that matches no case falls out of the switch and is refused.
    return Nak(type, NakReason::Refused);
}

// Erases the image store for an image of the length given, to come in blocks of the size given.
BootLoader::Reply BootLoader::BeginDownload(Payload payload) {
    // The size is checked first, so the fixed-offset reads below stay within the payload.
    if (payload.size() != boot::kBeginSize) {
        return Nak(uint8_t(Request::Begin), NakReason::Refused);
    }
    const uint32_t address = boot::GetU32(payload, boot::kBeginAddressAt);
    const uint32_t length = boot::GetU32(payload, boot::kBeginLengthAt);
    const uint16_t blockSize = boot::GetU16(payload, boot::kBeginBlockSizeAt);
    std::optional<NakReason> refusal;
    // The first failing check chooses the reason. A zero length with a nonzero address is reported
    // as EmptyImage.
    if (length == 0) {
        refusal = NakReason::EmptyImage;
    } else if (length > boot::kImageCapacity) {
        refusal = NakReason::TooLarge;
    } else if (address != 0) {
        refusal = NakReason::BadAddress;
    } else if (blockSize < boot::kMinBlockSize || blockSize > boot::kMaxBlockSize) {
        refusal = NakReason::BadBlockSize;
    }
    if (refusal) {
        return Nak(uint8_t(Request::Begin), *refusal);
    }
    // A new Begin always starts over. The store is erased to 0xFF at exactly the image length,
    // verification is cleared, and the expected block returns to 0.
    state_.image.assign(length, 0xFF);
    state_.imageVerified = false;
    download_ = Download{length, blockSize, 0, std::nullopt};
    return {Answer::Ack, {}, std::nullopt};
}

// Only the expected block, whole, is stored; anything else is answered with the block expected.
BootLoader::Reply BootLoader::StoreBlock(uint8_t block, Payload payload) {
    if (!download_) {
        return Nak(uint8_t(Request::Data), NakReason::NotStarted);
    }
    Download& download = *download_;
    // The seq byte is the block number. Because && short-circuits, BlockLength is only called once
    // expected < Blocks() holds. A repeated block, one out of order, or one of the wrong size is
    // dropped but still acknowledged. For example, if block 2 is expected and block 1 is sent
    // again, the Ack still names 2.
    if (block == download.expected && download.expected < download.Blocks() &&
        payload.size() == download.BlockLength(block)) {
        std::copy(payload.begin(), payload.end(),
                  state_.image.begin() + static_cast<ptrdiff_t>(block * download.blockSize));
        ++download.expected;
    }
    return {Answer::Ack, NextBlock(), std::nullopt};
}

BootLoader::Reply BootLoader::VerifyImage(Payload payload) {
    const uint8_t verify = uint8_t(Request::Verify);
    if (!download_) {
        return Nak(verify, NakReason::NotStarted);
    }
    if (payload.size() != boot::kVerifySize) {
        return Nak(verify, NakReason::Refused);
    }
    if (download_->expected < download_->Blocks()) {
        return Nak(verify, NakReason::Incomplete);
    }
    // The sum covers the whole image store, including bytes still at 0xFF, and is compared with
    // the first 16-bit field of the payload.
    if (ImageSum(state_.image) != boot::GetU16(payload, 0)) {
        return Nak(verify, NakReason::WrongChecksum);
    }
    state_.imageVerified = true;
    return {Answer::Ack, {}, std::nullopt};
}

BootLoader::Reply BootLoader::StartApplication() {
    // imageVerified lives in ModuleState, so it outlasts Forget; only a new Begin clears it.
    if (!state_.imageVerified) {
        return Nak(uint8_t(Request::StartApplication), NakReason::NoImage);
    }
    return {Answer::Ack, {}, Mode::Application};
}

// A Nak to Data also tells the block expected, so the host knows where to go on from.
BootLoader::Reply BootLoader::Nak(uint8_t request, NakReason reason) const {
    // The first payload byte is the reason. A Nak to Data also gets the two bytes of the expected
    // block.
    Reply nak{Answer::Nak, {uint8_t(reason)}, std::nullopt};
    if (request == uint8_t(Request::Data)) {
        const Bytes next = NextBlock();
        nak.payload.insert(nak.payload.end(), next.begin(), next.end());
    }
    return nak;
}

BootLoader::Bytes BootLoader::NextBlock() const {
    Bytes next;
    // Before any Begin the block named is 0.
    boot::PutU16(next, download_ ? download_->expected : 0);
    return next;
}

// A checksum fault inverts both bytes of the CRC.
void BootLoader::Send(const Reply& reply, uint8_t seq, uint64_t endNs, const FaultRule* fault) {
    Bytes payload = reply.payload;
    if (Is(fault, Fault::WrongLength)) {
        // The length is changed before framing, so the CRC stays valid for the wrong length.
        payload.empty() ? payload.push_back(0) : payload.pop_back();
    }
    Bytes frame;
    // The extra byte leaves room for a stray byte.
    frame.reserve(boot::kHeaderSize + payload.size() + boot::kTrailerSize + 1);
    boot::AppendFrame(frame, uint8_t(reply.type), seq, payload);
    if (Is(fault, Fault::WrongChecksum)) {
        // The inversion runs after AppendFrame has computed the CRC, over exactly the trailer
        // bytes.
        for (auto crc = frame.end() - boot::kTrailerSize; crc != frame.end(); ++crc) {
            *crc ^= 0xFF;
        }
    }
    if (Is(fault, Fault::StrayByte)) {
        // The stray byte goes ahead of the finished frame, outside its CRC.
        frame.insert(frame.begin(), 0x00);
    }
    line_.Answer(frame, endNs, fault);
}

}  // namespace vm430::sim
