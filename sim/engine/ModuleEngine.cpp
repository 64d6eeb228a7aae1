#include "ModuleEngine.h"

#include <algorithm>
#include <charconv>

#include "FirmwareImage.h"
#include "ModuleProtocol.h"

namespace vm430::sim {

namespace {

std::vector<uint8_t> Frame(uint8_t command, uint8_t sub, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame;
    frame.reserve(data.size() + 6);
    for (const uint8_t byte : {frame::kStart, static_cast<uint8_t>(data.size()), command, sub}) {
        frame.push_back(byte);
    }
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(frame::Xor(frame));
    frame.push_back(frame::kEnd);
    return frame;
}

bool HasCode(const uint8_t* payload, size_t length, const std::array<uint8_t, 4>& code) {
    return length == code.size() && std::equal(code.begin(), code.end(), payload);
}

std::optional<uint8_t> HexByte(std::string_view digits) {
    uint8_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 16);
    if (digits.size() != 2 || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

ModuleState ModuleEngine::DefaultState() {
    ModuleState state;
    for (size_t bank = 0; bank < state.userBanks.size(); ++bank) {
        state.userBanks[bank] = TextField("User bank " + std::to_string(bank + 1));
    }
    for (size_t entry = 0; entry < state.pexoraEntries.size(); ++entry) {
        state.pexoraEntries[entry] = TextField("Pexora entry " + std::to_string(entry + 1));
    }
    return state;
}

ModuleEngine::ModuleEngine(ModuleState state, ModuleTiming timing, uint32_t seed)
    : state_(std::move(state)),
      timing_(timing),
      random_(seed),
      line_(log_, timing.answerNs),
      finder_(*this, log_) {}

Mode ModuleEngine::ModeAt(uint64_t nowNs) {
    if (state_.mode == Mode::Restarting && nowNs >= restartDoneNs_) {
        FinishRestart();
    }
    return state_.mode;
}

void ModuleEngine::HostWrote(const uint8_t* data, size_t count, uint64_t writtenNs) {
    uint64_t arrival = line_.CarryHostBytes(count, writtenNs);
    for (size_t i = 0; i < count; ++i) {
        arrival += kByteNs;
        Receive(data[i], arrival);
    }
}

// A restarting module hears nothing.
void ModuleEngine::Receive(uint8_t byte, uint64_t atNs) {
    if (line_.HangUpAtNs() || ModeAt(atNs) == Mode::Restarting) {
        return;
    }
    finder_.Receive(byte, atNs);
}

bool ModuleEngine::HearsAppFrames() const {
    return state_.mode == Mode::Application;
}

bool ModuleEngine::Restarting() const {
    return state_.mode == Mode::Restarting;
}

void ModuleEngine::AppFrame(const Bytes& frame, uint64_t startNs, uint64_t endNs) {
    const size_t size = frame.size();
    const uint8_t command = frame[2];
    const uint8_t sub = frame[3];
    const FaultRule* fault = faults_.Next({false, command, sub});
    if (fault && fault->fault == Fault::Damage) {
        Bytes damaged = frame;
        damaged[size / 2] ^= 0xFF;
        log_.Add({LogEntry::Kind::Garbage, startNs, damaged, "damaged"});
        return;
    }
    const bool unanswered =
        fault && (fault->fault == Fault::Restart || fault->fault == Fault::Silence);
    log_.Add({LogEntry::Kind::Command, startNs, frame,
              unanswered ? std::string(FaultName(fault->fault)) : ""});
    if (fault && fault->fault == Fault::Restart) {
        PowerCut(endNs);
        return;
    }
    if (fault && fault->fault == Fault::Silence) {
        return;
    }
    if (fault && fault->fault == Fault::Refusal) {
        Send(command, sub, {answer::kRefusal}, endNs, fault);
        return;
    }
    const Bytes data = Answer(command, sub, frame.data() + 4, frame[1], endNs);
    Send(command, sub, data, endNs, fault);
}

ModuleEngine::Bytes ModuleEngine::Answer(uint8_t command, uint8_t sub, const uint8_t* payload,
                                         size_t length, uint64_t endNs) {
    switch (command) {
        case command::kModuleKeyHalf:
            return KeyHalf();
        case command::kHostKeyHalf:
            return AcceptHostHalf(payload, length);
        case command::kUserBank:
            if (keyAgreed_ && length == 0 && sub < state_.userBanks.size()) {
                return Encrypted(state_.userBanks[sub]);
            }
            break;
        case command::kWriteUserData:
            return WriteUserData(payload, length);
        case command::kSetUserPin:
            return SetUserPin(payload, length);
        case command::kClearUserData:
            return ClearUserData(payload, length);
        case command::kSerialNumber:
            if (length == 0) {
                const Field16 field = TextField(state_.serialNumber);
                return Bytes(field.begin(), field.begin() + answer::kSerialNumberChars);
            }
            break;
        case command::kVersion:
            if (length == 0) {
                const Field16 field = TextField(state_.version);
                return Bytes(field.begin(), field.end());
            }
            break;
        case command::kExciter:
            return Exciter(sub, payload, length);
        case command::kFactory:
            return FactoryCommand(sub, payload, length, endNs);
        case command::kPexoraEntry:
            if (keyAgreed_ && length == 0 && sub < state_.pexoraEntries.size()) {
                return Encrypted(state_.pexoraEntries[sub]);
            }
            break;
        default:
            break;
    }
    return {answer::kRefusal};
}

ModuleEngine::Bytes ModuleEngine::KeyHalf() {
    for (uint8_t& byte : moduleHalf_) {
        byte = static_cast<uint8_t>(random_());
    }
    halfSent_ = true;
    keyAgreed_ = false;
    return Bytes(moduleHalf_.begin(), moduleHalf_.end());
}

ModuleEngine::Bytes ModuleEngine::AcceptHostHalf(const uint8_t* payload, size_t length) {
    if (!halfSent_ || length != 8) {
        return {answer::kRefusal};
    }
    std::copy(moduleHalf_.begin(), moduleHalf_.end(), cipher_.SessionKey.begin());
    std::copy_n(payload, 8, cipher_.SessionKey.begin() + 8);
    cipher_.AesSetKey(cipher_.SessionKey.data());
    halfSent_ = false;
    keyAgreed_ = true;
    return {};
}

ModuleEngine::Bytes ModuleEngine::Encrypted(const Field16& field) {
    Field16 block = field;
    cipher_.AesEncrypt(block, 16);
    return Bytes(block.begin(), block.end());
}

ModuleEngine::Bytes ModuleEngine::Exciter(uint8_t sub, const uint8_t* payload, size_t length) {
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
    if (length > 1) {
        return {answer::kRefusal};
    }
    if (length == 1) {
        *parameter = payload[0];
    }
    return {*parameter};
}

// The PIN block must match the module's PIN; the record fills the banks in turn.
ModuleEngine::Bytes ModuleEngine::WriteUserData(const uint8_t* payload, size_t length) {
    if (!keyAgreed_ || length != 32) {
        return {answer::kRefusal};
    }
    std::array<uint8_t, 32> blocks{};
    std::copy_n(payload, 32, blocks.begin());
    cipher_.AesDecrypt(blocks, 32);
    if (!std::equal(state_.userPin.begin(), state_.userPin.end(), blocks.begin())) {
        return {answer::kRefusal};
    }
    std::copy_n(blocks.begin() + 16, 16, state_.userBanks[state_.nextUserBank].begin());
    state_.nextUserBank = (state_.nextUserBank + 1) % state_.userBanks.size();
    return {};
}

ModuleEngine::Bytes ModuleEngine::SetUserPin(const uint8_t* payload, size_t length) {
    if (!keyAgreed_ || length != 16) {
        return {answer::kRefusal};
    }
    Field16 pin{};
    std::copy_n(payload, 16, pin.begin());
    cipher_.AesDecrypt(pin, 16);
    state_.userPin = pin;
    return {};
}

ModuleEngine::Bytes ModuleEngine::ClearUserData(const uint8_t* payload, size_t length) {
    if (!HasCode(payload, length, kClearCode)) {
        return {answer::kRefusal};
    }
    state_.userBanks = {};
    state_.nextUserBank = 0;
    return {};
}

// Sub-command 1 restores the factory values; 2 restarts the module into its boot loader.
ModuleEngine::Bytes ModuleEngine::FactoryCommand(uint8_t sub, const uint8_t* payload, size_t length,
                                                 uint64_t endNs) {
    if (!HasCode(payload, length, kFactoryCode) ||
        (sub != kFactoryDefaultSub && sub != kFirmwareUpdateSub)) {
        return {answer::kRefusal};
    }
    if (sub == kFactoryDefaultSub) {
        FactoryDefault();
    } else {
        BeginRestart(endNs + timing_.answerNs + 6 * kByteNs, Mode::BootLoader);
    }
    return {};
}

// The factory ID is the S/N's characters 5 to 8 read as hexadecimal, as the tool shows it.
void ModuleEngine::FactoryDefault() {
    state_.exciterDelay = 30;
    state_.exciterEnabled = 0;
    const std::string_view sn = state_.serialNumber;
    const std::optional<uint8_t> high = sn.size() >= 6 ? HexByte(sn.substr(4, 2)) : std::nullopt;
    const std::optional<uint8_t> low = sn.size() >= 8 ? HexByte(sn.substr(6, 2)) : std::nullopt;
    state_.exciterIdHigh = high && low ? *high : 0x00;
    state_.exciterIdLow = high && low ? *low : 0x01;
}

void ModuleEngine::Send(uint8_t command, uint8_t sub, const Bytes& data, uint64_t endNs,
                        const FaultRule* fault) {
    Bytes payload = data;
    if (fault && fault->fault == Fault::WrongLength) {
        payload.empty() ? payload.push_back(0) : payload.pop_back();
    }
    Bytes frame = Frame(command, sub, payload);
    if (fault && fault->fault == Fault::WrongChecksum) {
        frame[frame.size() - 2] ^= 0xFF;
    }
    if (fault && fault->fault == Fault::StrayByte) {
        frame.insert(frame.begin(), 0x00);
    }
    line_.Answer(frame, endNs, fault);
}

// The module starts afresh: a download in progress and the session key are gone.
void ModuleEngine::BeginRestart(uint64_t fromNs, Mode target) {
    state_.mode = Mode::Restarting;
    restartDoneNs_ = fromNs + timing_.restartNs;
    restartTarget_ = target;
    download_.reset();
    keyAgreed_ = false;
    halfSent_ = false;
}

// No answer gets out any more, and the module comes back in whatever it can run.
void ModuleEngine::PowerCut(uint64_t atNs) {
    line_.CutAt(atNs);
    BeginRestart(atNs, state_.imageVerified ? Mode::Application : Mode::BootLoader);
}

// An application started from a downloaded image reports the version that image carries.
void ModuleEngine::FinishRestart() {
    state_.mode = restartTarget_;
    if (restartTarget_ == Mode::Application && !state_.image.empty()) {
        state_.version = DerivedVersion(state_.image);
    }
}

void ModuleEngine::ReconnectLine() {
    line_.Reconnect();
    finder_.Clear();
}

}  // namespace vm430::sim
