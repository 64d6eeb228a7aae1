/*
 * Turns raw frames into short English descriptions for a wire trace, covering both the application
 * protocol and the boot loader's. CommandName names a host frame from its command and sub-command
 * bytes. AnswerName first checks an answer's framing and checksum, then names it by its data
 * length and by the command it answers, which the caller passes in. KeyMaterial gives the byte
 * range a trace must hide. boot::FrameName checks a boot frame's length and CRC, then chooses the
 * answer or request namer by the type byte's high bit.
 */
#include "FrameNames.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "BootProtocol.h"
#include "ModuleProtocol.h"

namespace vm430 {

namespace {

// Uppercase hex with a 0x prefix, zero-padded to at least digits places: Hex(5) gives "0x05" and
// Hex(0x1234, 4) gives "0x1234". Twelve chars hold the prefix, eight digits and the terminator.
std::string Hex(unsigned value, int digits = 2) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The bytes between the 4-byte header and the checksum: a 9-byte frame gives 3 data bytes from
// offset 4, and a 6-byte frame gives none. The length byte is not consulted. A frame too short to
// have a checksum gives an empty span.
std::span<const uint8_t> DataOf(std::span<const uint8_t> frame) {
    if (frame.size() < frame::kOverhead) {
        return {};
    }
    return frame.subspan(frame::kDataOffset, frame.size() - frame::kOverhead);
}

// Printable bytes as they are, up to the first zero; others as dots.
std::string Text(std::span<const uint8_t> bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        if (byte == 0) {
            break;
        }
        // DEL (0x7F) and every byte from 0x80 up also become dots.
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    return text;
}

std::string_view ExciterName(uint8_t sub) {
    switch (sub) {
        case exciter::kDelay:
            return "exciter delay";
        case exciter::kIdHigh:
            return "exciter ID high byte";
        case exciter::kIdLow:
            return "exciter ID low byte";
        case exciter::kEnabled:
            return "exciter enabled";
        default:
            return "exciter parameter ?";
    }
}

// No data means a read, and one byte means a write of that value: sub 0x06 with data {30} gives
// "exciter delay := 30". Only the first data byte is shown.
std::string ExciterCommandName(uint8_t sub, std::span<const uint8_t> data) {
    std::string name(ExciterName(sub));
    return data.empty() ? name + " read" : name + " := " + std::to_string(data[0]);
}

}  // namespace

// Only the size is checked, not the start, end or checksum bytes, so a damaged frame is still
// named from its header.
std::string CommandName(std::span<const uint8_t> frame) {
    if (frame.size() < frame::kOverhead) {
        return "short frame";
    }
    // Read before the switch; the size check above makes index 3 valid.
    const uint8_t sub = frame[3];
    switch (frame[2]) {
        case command::kModuleKeyHalf:
            return "module key half request";
        case command::kHostKeyHalf:
            return "host key half";
        case command::kUserBank:
            // Banks are shown one-based: sub 0 reads as "user bank 1".
            return "user bank " + std::to_string(sub + 1) + " request";
        case command::kWriteUserData:
            return "write user data (enciphered)";
        case command::kSetUserPin:
            return "set user PIN (enciphered)";
        case command::kClearUserData:
            return "clear user data";
        case command::kSerialNumber:
            return "S/N request";
        case command::kVersion:
            return "version request";
        case command::kExciter:
            return ExciterCommandName(sub, DataOf(frame));
        case command::kFactory:
            return sub == kFactoryDefaultSub   ? "factory default"
                   : sub == kFirmwareUpdateSub ? "firmware update"
                                               : "factory command " + Hex(sub);
        case command::kPexoraEntry:
            return "Pexora entry " + std::to_string(sub + 1) + " request";
        default:
            // An unknown pair such as command 0x42, sub 0x01 reads "command 0x42/0x01".
            return "command " + Hex(frame[2]) + "/" + Hex(sub);
    }
}

// The checks run in order: the framing and length byte, then the checksum. The result says which
// of them failed.
std::string AnswerName(std::span<const uint8_t> frame, uint8_t command) {
    if (frame.size() < frame::kOverhead || frame[0] != frame::kStart ||
        frame.back() != frame::kEnd || frame[1] + frame::kOverhead != frame.size()) {
        return "no whole answer (" + std::to_string(frame.size()) + " bytes)";
    }
    // The checksum is the XOR of every byte before it, the end byte excluded.
    if (frame::Xor(frame.first(frame.size() - 2)) != frame[frame.size() - 2]) {
        return "answer with a bad checksum";
    }
    const std::span<const uint8_t> data = DataOf(frame);
    if (data.empty()) {
        return "acknowledged";
    }
    if (data.size() == 1) {
        // A single byte answering the exciter command is the value read. After any other command
        // it is the module's refusal code.
        return command == command::kExciter ? "value " + std::to_string(data[0])
                                            : "refused, code " + Hex(data[0]);
    }
    switch (command) {
        case command::kSerialNumber:
            // At most the 8 S/N characters are shown, and the text stops at a zero byte.
            return "S/N " + Text(data.first(std::min(data.size(), answer::kSerialNumberChars)));
        case command::kVersion:
            return "version \"" + Text(data) + "\"";
        case command::kModuleKeyHalf:
            // The half's bytes are never put into words; KeyMaterial marks them hidden.
            return "module key half";
        case command::kUserBank:
        case command::kPexoraEntry:
            return "enciphered entry, " + std::to_string(data.size()) + " bytes";
        default:
            return "answer, " + std::to_string(data.size()) + " data bytes";
    }
}

// Gives {0, 0} unless the frame carries a key half in its direction: the host's frame for 0x11, or
// the module's answer to 0x10. Otherwise the range runs from data offset 4 up to but excluding the
// end byte. A 14-byte frame with an 8-byte half hides bytes 4 to 12, where 12 is the checksum.
HiddenBytes KeyMaterial(std::span<const uint8_t> frame, bool fromModule, uint8_t command) {
    const bool carriesHalf =
        fromModule ? command == command::kModuleKeyHalf : command == command::kHostKeyHalf;
    if (!carriesHalf || frame.size() <= frame::kDataOffset) {
        return {};
    }
    // The checksum too: it is the XOR of the half's bytes.
    const size_t checksumEnd = frame.size() >= frame::kOverhead ? frame.size() - 1 : frame.size();
    return {frame::kDataOffset, std::max(checksumEnd, frame::kDataOffset)};
}

namespace boot {

namespace {

// Indexed by a Nak's reason byte. A reason at or past 11 is shown in hex instead.
constexpr std::array<std::string_view, 11> kNakReasons = {
    "?",           "damaged",        "not started", "empty image",    "too large",
    "bad address", "bad block size", "incomplete",  "wrong checksum", "no image",
    "refused"};

// Begin needs 10 payload bytes: the address as a 32-bit value at 0, the byte count at 4 and the
// block size at 8. A shorter payload is named with the bare word.
std::string RequestName(Request request, uint8_t seq, std::span<const uint8_t> payload) {
    switch (request) {
        case Request::Identify:
            return "Identify";
        case Request::EnterBootLoader:
            return "EnterBootLoader";
        case Request::Begin:
            return payload.size() >= 10 ? "Begin: " + std::to_string(GetU32(payload, 4)) +
                                              " bytes at " + Hex(GetU32(payload, 0), 4) +
                                              " in blocks of " + std::to_string(GetU16(payload, 8))
                                        : "Begin";
        case Request::Data:
            return "Data: block " + std::to_string(seq) + ", " + std::to_string(payload.size()) +
                   " bytes";
        case Request::Verify:
            return payload.size() >= 2 ? "Verify: sum " + Hex(GetU16(payload, 0), 4) : "Verify";
        case Request::StartApplication:
            return "StartApplication";
    }
    // Reached only for a type byte that none of the named requests matches.
    return "request " + Hex(static_cast<unsigned>(request));
}

std::string AnswerFrameName(Answer answer, std::span<const uint8_t> payload) {
    switch (answer) {
        case Answer::Ack:
            return payload.size() >= 2 ? "Ack: next block " + std::to_string(GetU16(payload, 0))
                                       : "Ack";
        case Answer::Nak: {
            // An empty Nak payload counts as reason 0, which reads "?". The next block number is
            // read from offset 1 only when three bytes are there.
            const uint8_t reason = payload.empty() ? 0 : payload[0];
            std::string name = "Nak: ";
            name += reason < kNakReasons.size() ? kNakReasons[reason] : Hex(reason);
            if (payload.size() >= 3) {
                name += ", next block " + std::to_string(GetU16(payload, 1));
            }
            return name;
        }
        case Answer::Identity:
            return payload.size() >= kIdentitySize ? "Identity: " + Hex(GetU16(payload, 0), 4) +
                                                         "/" + Hex(GetU16(payload, 2), 4)
                                                   : "Identity (cut short)";
    }
    return "answer " + Hex(static_cast<unsigned>(answer));
}

}  // namespace

// Byte 0 is the start, byte 1 the type, byte 2 the sequence number, and bytes 3 and 4 the payload
// length. The frame must be exactly header + length + trailer long.
std::string FrameName(std::span<const uint8_t> frame) {
    if (frame.size() < kHeaderSize + kTrailerSize || frame[0] != kStart) {
        return "no boot frame";
    }
    const size_t length = GetU16(frame, 3);
    if (frame.size() != kHeaderSize + length + kTrailerSize) {
        return "boot frame of a wrong length";
    }
    if (!CrcHolds(frame)) {
        return "boot frame with a bad CRC";
    }
    const std::span<const uint8_t> payload = frame.subspan(kHeaderSize, length);
    const uint8_t type = frame[1];
    // A type with the high bit set is an answer and anything else a request. Only requests get the
    // sequence byte.
    if ((type & 0x80) != 0) {
        return AnswerFrameName(static_cast<Answer>(type), payload);
    }
    return RequestName(static_cast<Request>(type), frame[2], payload);
}

}  // namespace boot

}  // namespace vm430
