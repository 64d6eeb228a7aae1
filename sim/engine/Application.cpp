/*
 * Acts as the simulated module's application: Take gets one whole command frame with its start and
 * end times, and the fault plan may damage, drop, refuse or alter it. Take then logs the frame and
 * builds the answer for its command, and Send hands the framed answer to the line to go out after
 * endNs. Commands read and change the shared ModuleState. The encrypted commands need a session
 * key, which is agreed by calling KeyHalf and then AcceptHostHalf. Forget drops the key, and
 * Restarts takes the power cuts and the jump into the boot loader.
 */
#include "Application.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "FirmwareImage.h"

namespace vm430::sim {

namespace {

// Layout is start, data length as one byte, command, sub, data, then the XOR checksum of all bytes
// so far and the end byte.
std::vector<uint8_t> Frame(uint8_t command, uint8_t sub, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame;
    frame.reserve(data.size() + frame::kOverhead);
    for (const uint8_t byte : {frame::kStart, static_cast<uint8_t>(data.size()), command, sub}) {
        frame.push_back(byte);
    }
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(frame::Xor(frame));
    frame.push_back(frame::kEnd);
    return frame;
}

bool HasCode(std::span<const uint8_t> payload, const std::array<uint8_t, 4>& code) {
    // True only for the same length and the same bytes, so a longer or shorter payload never
    // matches.
    return std::equal(payload.begin(), payload.end(), code.begin(), code.end());
}

std::optional<uint8_t> HexByte(std::string_view digits) {
    // Exactly two hexadecimal digits: "1A" gives 0x1A, while "1" and "1G" give nullopt.
    uint8_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    if (digits.size() != 2 || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

Application::Application(ModuleState& state, Line& line, FrameLog& log, FaultPlan& faults,
                         Restarts& restarts, uint32_t seed)
    : state_(state), line_(line), log_(log), faults_(faults), restarts_(restarts), random_(seed) {}

void Application::Take(const Bytes& frame, uint64_t startNs, uint64_t endNs) {
    const uint8_t command = frame[frame::kCommandOffset];
    const uint8_t sub = frame[frame::kSubOffset];
    const FaultRule* fault = faults_.Next({false, command, sub});
    // The damaged copy has its middle byte inverted; for an 8-byte frame that is byte 4. It is
    // logged as garbage and gets no answer, as if it never parsed.
    if (Is(fault, Fault::Damage)) {
        Bytes damaged = frame;
        damaged[frame.size() / 2] ^= 0xFF;
        log_.Add({LogEntry::Kind::Garbage, startNs, std::move(damaged), "damaged"});
        return;
    }
    log_.Add({LogEntry::Kind::Command, startNs, frame,
              Unanswered(fault) ? std::string(FaultName(fault->fault)) : ""});
    if (Is(fault, Fault::Restart)) {
        // The command is logged, then the module loses power at the command's end, and no answer
        // is sent.
        restarts_.PowerCut(endNs);
        return;
    }
    if (Is(fault, Fault::Silence)) {
        return;
    }
    if (Is(fault, Fault::Refusal)) {
        Send(command, sub, {answer::kRefusal}, endNs, fault);
        return;
    }
    // The data runs for the count held in the frame's length byte, starting at the data offset.
    Bytes payload(frame.begin() + frame::kDataOffset,
                  frame.begin() + frame::kDataOffset + frame[frame::kLengthOffset]);
    if (Is(fault, Fault::Misstore) && payload.size() == 1) {
        // Only a one-byte payload is altered; for example, an exciter write of 0x05 is stored as
        // 0x06 and echoed as such.
        ++payload[0];
    }
    Send(command, sub, Answer(command, sub, payload, endNs), endNs, fault);
}

void Application::Forget() {
    // After this, encrypted commands are refused until a new KeyHalf and AcceptHostHalf pair.
    keyAgreed_ = false;
    halfSent_ = false;
}

// An application started from a downloaded image reports the version that image carries.
void Application::Start() {
    if (!state_.image.empty()) {
        state_.version = DerivedVersion(state_.image);
    }
}

Application::Bytes Application::Answer(uint8_t command, uint8_t sub, Payload payload,
                                       uint64_t endNs) {
    switch (command) {
        case command::kModuleKeyHalf:
            return KeyHalf();
        case command::kHostKeyHalf:
            return AcceptHostHalf(payload);
        case command::kUserBank:
            // Requires an agreed key and no payload, and sub selects the bank; a sub beyond the
            // banks is refused.
            if (keyAgreed_ && payload.empty() && sub < state_.userBanks.size()) {
                return Encrypted(state_.userBanks[sub]);
            }
            break;
        case command::kWriteUserData:
            return WriteUserData(payload);
        case command::kSetUserPin:
            return SetUserPin(payload);
        case command::kClearUserData:
            return ClearUserData(payload);
        case command::kSerialNumber:
            if (payload.empty()) {
                const Field16 field = TextField(state_.serialNumber);
                // The 16-byte text field is cut to the answer's character count.
                return Bytes(field.begin(), field.begin() + answer::kSerialNumberChars);
            }
            break;
        case command::kVersion:
            if (payload.empty()) {
                const Field16 field = TextField(state_.version);
                return Bytes(field.begin(), field.begin() + answer::kVersionChars);
            }
            break;
        case command::kExciter:
            return Exciter(sub, payload);
        case command::kFactory:
            return FactoryCommand(sub, payload, endNs);
        case command::kPexoraEntry:
            if (keyAgreed_ && payload.empty() && sub < state_.pexoraEntries.size()) {
                return Encrypted(state_.pexoraEntries[sub]);
            }
            break;
        default:
            break;
    }
    return {answer::kRefusal};
}

Application::Bytes Application::KeyHalf() {
    // Each call draws a new half from the seeded generator, keeping the low byte of each draw. It
    // also cancels any agreed key, so that only the latest half can start a session.
    for (uint8_t& byte : moduleHalf_) {
        byte = static_cast<uint8_t>(random_());
    }
    halfSent_ = true;
    keyAgreed_ = false;
    return Bytes(moduleHalf_.begin(), moduleHalf_.end());
}

// The session key: the module's half, then the host's.
Application::Bytes Application::AcceptHostHalf(Payload payload) {
    // The host half is accepted once per KeyHalf call, and only at exactly kKeyHalfSize bytes.
    if (!halfSent_ || payload.size() != kKeyHalfSize) {
        return {answer::kRefusal};
    }
    // The copy returns the position just after the module's half, which is where the host's half
    // goes.
    const auto hostHalf =
        std::copy(moduleHalf_.begin(), moduleHalf_.end(), cipher_.SessionKey.begin());
    std::copy(payload.begin(), payload.end(), hostHalf);
    cipher_.AesSetKey(cipher_.SessionKey.data());
    halfSent_ = false;
    keyAgreed_ = true;
    return {};
}

Application::Bytes Application::Encrypted(const Field16& field) const {
    // A copy of the field is encrypted, and the stored state is left plain.
    Field16 block = field;
    cipher_.AesEncrypt(block, static_cast<int32_t>(block.size()));
    return Bytes(block.begin(), block.end());
}

Application::Bytes Application::Exciter(uint8_t sub, Payload payload) {
    uint8_t* parameter = nullptr;
    switch (sub) {
        case exciter::kDelay:
            parameter = &state_.exciterDelay;
            break;
        case exciter::kIdHigh:
            parameter = &state_.exciterIdHigh;
            break;
        case exciter::kIdLow:
            parameter = &state_.exciterIdLow;
            break;
        case exciter::kEnabled:
            parameter = &state_.exciterEnabled;
            break;
        default:
            return {answer::kRefusal};
    }
    // Read without a payload, written with one byte.
    if (payload.size() > 1) {
        return {answer::kRefusal};
    }
    // An empty payload only reads. In both cases the answer is the parameter's current value,
    // which is the new one after a write.
    if (payload.size() == 1) {
        *parameter = payload[0];
    }
    return {*parameter};
}

// The PIN block must match the module's PIN; the record fills the banks in turn.
Application::Bytes Application::WriteUserData(Payload payload) {
    std::array<uint8_t, 2 * kFieldSize> blocks{};  // the PIN, then the record
    if (!keyAgreed_ || payload.size() != blocks.size()) {
        return {answer::kRefusal};
    }
    std::copy(payload.begin(), payload.end(), blocks.begin());
    // The PIN block and the record are decrypted as one run of 2 * kFieldSize bytes.
    cipher_.AesDecrypt(blocks, static_cast<int32_t>(blocks.size()));
    const auto record = blocks.begin() + kFieldSize;
    if (!std::equal(state_.userPin.begin(), state_.userPin.end(), blocks.begin())) {
        return {answer::kRefusal};
    }
    std::copy(record, blocks.end(), state_.userBanks[state_.nextUserBank].begin());
    // The banks are filled in turn and wrap to bank 0 after the last one.
    state_.nextUserBank = (state_.nextUserBank + 1) % state_.userBanks.size();
    return {};
}

Application::Bytes Application::SetUserPin(Payload payload) {
    Field16 pin{};
    if (!keyAgreed_ || payload.size() != pin.size()) {
        return {answer::kRefusal};
    }
    std::copy(payload.begin(), payload.end(), pin.begin());
    // The PIN is stored decrypted, which is the form WriteUserData compares against.
    cipher_.AesDecrypt(pin, static_cast<int32_t>(pin.size()));
    state_.userPin = pin;
    return {};
}

Application::Bytes Application::ClearUserData(Payload payload) {
    // Needs only the code, not an agreed key. It empties every bank and starts filling again at
    // bank 0.
    if (!HasCode(payload, kClearCode)) {
        return {answer::kRefusal};
    }
    state_.userBanks = {};
    state_.nextUserBank = 0;
    return {};
}

// The factory default restores the factory values; the firmware update restarts the module
// into its boot loader once the acknowledgement, a frame without data, is out.
Application::Bytes Application::FactoryCommand(uint8_t sub, Payload payload, uint64_t endNs) {
    if (!HasCode(payload, kFactoryCode) ||
        (sub != kFactoryDefaultSub && sub != kFirmwareUpdateSub)) {
        return {answer::kRefusal};
    }
    if (sub == kFactoryDefaultSub) {
        FactoryDefault();
    } else {
        // The restart falls when the empty acknowledgement has finished: endNs, plus the answer
        // delay, plus kOverhead byte times on the line.
        restarts_.Restart(endNs + line_.AnswerNs() + frame::kOverhead * Line::kByteNs,
                          Mode::BootLoader);
    }
    return {};
}

// The factory ID is the S/N's characters 5 to 8 read as hexadecimal, as the tool shows it.
void Application::FactoryDefault() {
    state_.exciterDelay = exciter::kFactoryDelay;
    state_.exciterEnabled = 0;
    const std::string_view sn = state_.serialNumber;
    // Characters 5 and 6 give the high byte and 7 and 8 the low byte: a S/N ending in "12AB" gives
    // 0x12 and 0xAB. Too short or not hexadecimal gives 0x00 and 0x01.
    const std::optional<uint8_t> high = sn.size() >= 6 ? HexByte(sn.substr(4, 2)) : std::nullopt;
    const std::optional<uint8_t> low = sn.size() >= 8 ? HexByte(sn.substr(6, 2)) : std::nullopt;
    state_.exciterIdHigh = high && low ? *high : 0x00;
    state_.exciterIdLow = high && low ? *low : 0x01;
}

void Application::Send(uint8_t command, uint8_t sub, const Bytes& data, uint64_t endNs,
                       const FaultRule* fault) {
    Bytes payload = data;
    if (Is(fault, Fault::WrongLength)) {
        // The length is changed before framing, so the checksum matches the wrong length: an empty
        // answer gets a 0 byte, and any other answer loses its last byte.
        payload.empty() ? payload.push_back(0) : payload.pop_back();
    }
    Bytes frame = Frame(command, sub, payload);
    if (Is(fault, Fault::WrongChecksum)) {
        frame[frame::ChecksumOffset(frame.size())] ^= 0xFF;
    }
    if (Is(fault, Fault::StrayByte)) {
        // The stray byte is put in front last, so the frame behind it stays intact.
        frame.insert(frame.begin(), 0x00);
    }
    line_.Answer(frame, endNs, fault);
}

}  // namespace vm430::sim
