// The module's boot loader: downloads an image block by block into its image store, checks it,
// and starts the application from it.
#include <algorithm>

#include "FirmwareImage.h"
#include "ModuleEngine.h"

namespace vm430::sim {

namespace {

using boot::Answer;
using boot::NakReason;
using boot::Request;

}  // namespace

uint16_t ModuleEngine::Download::Blocks() const {
    return static_cast<uint16_t>((length + blockSize - 1) / blockSize);
}

size_t ModuleEngine::Download::BlockLength(uint16_t block) const {
    return std::min<size_t>(blockSize, length - size_t{block} * blockSize);
}

std::optional<size_t> ModuleEngine::BootFrame(std::span<const uint8_t> frame, uint64_t startNs,
                                              uint64_t endNs) {
    const FaultRule* fault =
        faults_.Next({true, frame[boot::kTypeOffset], frame[boot::kSeqOffset]});
    if (Is(fault, Fault::Damage)) {
        const size_t length = frame.size() - boot::kHeaderSize - boot::kTrailerSize;
        return length > 0 ? boot::kHeaderSize + length / 2 : frame.size() - 1;
    }
    HandleBootFrame(frame, startNs, endNs, fault);
    return std::nullopt;
}

// During a download the boot loader asks for the block it expects, once until that block
// arrives, so that the noise after a damaged frame cannot set off a flood of requests.
void ModuleEngine::BootFrameFailed(uint8_t seq, uint64_t endNs) {
    if (state_.mode != Mode::BootLoader || !download_ ||
        download_->damagedNaked == download_->expected) {
        return;
    }
    download_->damagedNaked = download_->expected;
    SendBoot(Nak(uint8_t(Request::Data), NakReason::Damaged), seq, endNs, nullptr);
}

// The application heeds only the request to enter the boot loader.
void ModuleEngine::HandleBootFrame(std::span<const uint8_t> frame, uint64_t startNs, uint64_t endNs,
                                   const FaultRule* fault) {
    const uint8_t type = frame[1];
    const uint8_t seq = frame[2];
    const bool ignored =
        state_.mode == Mode::Application && type != uint8_t(Request::EnterBootLoader);
    const bool unanswered =
        fault && (fault->fault == Fault::Restart || fault->fault == Fault::Silence);
    log_.Add({LogEntry::Kind::Command, startNs, Bytes(frame.begin(), frame.end()),
              unanswered ? std::string(FaultName(fault->fault))
              : ignored  ? "ignored"
                         : ""});
    if (fault && fault->fault == Fault::Restart) {
        PowerCut(endNs);
        return;
    }
    if (ignored || (fault && fault->fault == Fault::Silence)) {
        return;
    }
    const std::span<const uint8_t> payload =
        frame.subspan(boot::kHeaderSize, frame.size() - boot::kHeaderSize - boot::kTrailerSize);
    const BootReply reply = fault && fault->fault == Fault::Refusal
                                ? Nak(type, NakReason::Refused)
                                : BootAnswer(type, seq, payload);
    SendBoot(reply, seq, endNs, fault);
    if (reply.restartTo) {
        BeginRestart(line_.FreeAtNs(), *reply.restartTo);
    }
}

ModuleEngine::BootReply ModuleEngine::BootAnswer(uint8_t type, uint8_t seq,
                                                 std::span<const uint8_t> payload) {
    switch (static_cast<Request>(type)) {
        case Request::Identify: {
            BootReply identity{Answer::Identity, {}, std::nullopt};
            boot::PutU16(identity.payload, boot::kBootLoaderId);
            boot::PutU16(identity.payload, boot::kBootLoaderKey);
            boot::PutU32(identity.payload, boot::kImageCapacity);
            boot::PutU16(identity.payload, boot::kMaxBlockSize);
            return identity;
        }
        case Request::EnterBootLoader: {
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
    return Nak(type, NakReason::Refused);
}

// Erases the image store for an image of the length given, to come in blocks of the size given.
ModuleEngine::BootReply ModuleEngine::BeginDownload(std::span<const uint8_t> payload) {
    if (payload.size() != 10) {
        return Nak(uint8_t(Request::Begin), NakReason::Refused);
    }
    const uint32_t address = boot::GetU32(payload, 0);
    const uint32_t length = boot::GetU32(payload, 4);
    const uint16_t blockSize = boot::GetU16(payload, 8);
    std::optional<NakReason> refusal;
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
    state_.image.assign(length, 0xFF);
    state_.imageVerified = false;
    download_ = Download{length, blockSize, 0, std::nullopt};
    return {Answer::Ack, {}, std::nullopt};
}

// Only the expected block, whole, is stored; anything else is answered with the block expected.
ModuleEngine::BootReply ModuleEngine::StoreBlock(uint8_t block, std::span<const uint8_t> payload) {
    if (!download_) {
        return Nak(uint8_t(Request::Data), NakReason::NotStarted);
    }
    Download& download = *download_;
    if (block == download.expected && download.expected < download.Blocks() &&
        payload.size() == download.BlockLength(block)) {
        std::copy(payload.begin(), payload.end(),
                  state_.image.begin() + static_cast<ptrdiff_t>(block * download.blockSize));
        ++download.expected;
    }
    return {Answer::Ack, NextBlock(), std::nullopt};
}

ModuleEngine::BootReply ModuleEngine::VerifyImage(std::span<const uint8_t> payload) {
    const uint8_t verify = uint8_t(Request::Verify);
    if (!download_) {
        return Nak(verify, NakReason::NotStarted);
    }
    if (payload.size() != 2) {
        return Nak(verify, NakReason::Refused);
    }
    if (download_->expected < download_->Blocks()) {
        return Nak(verify, NakReason::Incomplete);
    }
    if (ImageSum(state_.image) != boot::GetU16(payload, 0)) {
        return Nak(verify, NakReason::WrongChecksum);
    }
    state_.imageVerified = true;
    return {Answer::Ack, {}, std::nullopt};
}

ModuleEngine::BootReply ModuleEngine::StartApplication() {
    if (!state_.imageVerified) {
        return Nak(uint8_t(Request::StartApplication), NakReason::NoImage);
    }
    return {Answer::Ack, {}, Mode::Application};
}

// A Nak to Data also tells the block expected, so the host knows where to go on from.
ModuleEngine::BootReply ModuleEngine::Nak(uint8_t request, NakReason reason) const {
    BootReply nak{Answer::Nak, {uint8_t(reason)}, std::nullopt};
    if (request == uint8_t(Request::Data)) {
        const Bytes next = NextBlock();
        nak.payload.insert(nak.payload.end(), next.begin(), next.end());
    }
    return nak;
}

ModuleEngine::Bytes ModuleEngine::NextBlock() const {
    Bytes next;
    boot::PutU16(next, download_ ? download_->expected : 0);
    return next;
}

void ModuleEngine::SendBoot(const BootReply& reply, uint8_t seq, uint64_t endNs,
                            const FaultRule* fault) {
    Bytes payload = reply.payload;
    if (fault && fault->fault == Fault::WrongLength) {
        payload.empty() ? payload.push_back(0) : payload.pop_back();
    }
    Bytes frame;
    frame.reserve(boot::kHeaderSize + payload.size() + boot::kTrailerSize + 1);
    boot::AppendFrame(frame, uint8_t(reply.type), seq, payload);
    if (fault && fault->fault == Fault::WrongChecksum) {
        frame[frame.size() - 2] ^= 0xFF;
        frame[frame.size() - 1] ^= 0xFF;
    }
    if (fault && fault->fault == Fault::StrayByte) {
        frame.insert(frame.begin(), 0x00);
    }
    line_.Answer(frame, endNs, fault);
}

}  // namespace vm430::sim
