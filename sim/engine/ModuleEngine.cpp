#include "ModuleEngine.h"

#include <algorithm>
#include <charconv>

#include "FirmwareImage.h"
#include "ModuleProtocol.h"

namespace vm430::sim {

namespace {

// A command whose bytes stop coming for this long is abandoned; the next 0x0E starts anew.
constexpr uint64_t kFrameTimeoutNs = 50'000'000;
// What a streaming device sends: text, never a frame start.
constexpr std::string_view kStreamText =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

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

// A whole application frame: its end byte, and its checksum over all before the checksum.
bool IsValidAppFrame(std::span<const uint8_t> frame) {
    const size_t size = frame.size();
    return size >= 6 && frame[size - 1] == frame::kEnd &&
           frame::Xor(frame.first(size - 2)) == frame[size - 2];
}

}  // namespace

Field16 TextField(std::string_view text) {
    Field16 field{};
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
    return field;
}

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
    : state_(std::move(state)), timing_(timing), random_(seed) {
    frame_.reserve(300);
}

Mode ModuleEngine::ModeAt(uint64_t nowNs) {
    if (state_.mode == Mode::Restarting && nowNs >= restartDoneNs_) {
        FinishRestart();
    }
    return state_.mode;
}

void ModuleEngine::HostWrote(const uint8_t* data, size_t count, uint64_t writtenNs) {
    uint64_t arrival = std::max(writtenNs, hostLineFreeNs_);
    for (size_t i = 0; i < count; ++i) {
        arrival += kByteNs;
        Receive(data[i], arrival);
    }
    hostLineFreeNs_ = arrival;
}

// A restarting module hears nothing; bytes that stop coming for too long make no frame.
void ModuleEngine::Receive(uint8_t byte, uint64_t atNs) {
    if (hangUpAtNs_ || ModeAt(atNs) == Mode::Restarting) {
        return;
    }
    if (!frame_.empty() && atNs - lastByteNs_ > kFrameTimeoutNs) {
        DropGarbage(frame_.size(), "incomplete");
    }
    lastByteNs_ = atNs;
    frame_.push_back(byte);
    frameTimes_.push_back(atNs);
    FindFrames();
}

// The module finds frames by their start bytes and drops what does not make one.
void ModuleEngine::FindFrames() {
    while (!frame_.empty()) {
        const size_t before = frame_.size();
        if (!IsStart(frame_[0])) {
            DropGarbage(NextStart(0), "");
        } else if (frame_[0] == boot::kStart) {
            TakeBootFrame();
        } else {
            TakeAppFrame();
        }
        if (frame_.size() == before && !SkipToWholeFrame()) {
            return;
        }
        if (state_.mode == Mode::Restarting) {
            ClearFrame();
        }
    }
}

// The application takes both kinds of frame, for it must hear the request to enter the boot
// loader; the boot loader knows only its own.
bool ModuleEngine::IsStart(uint8_t byte) const {
    return byte == boot::kStart || (byte == frame::kStart && state_.mode == Mode::Application);
}

size_t ModuleEngine::NextStart(size_t from) const {
    const auto start = std::find_if(frame_.begin() + static_cast<ptrdiff_t>(from), frame_.end(),
                                    [this](uint8_t byte) { return IsStart(byte); });
    return static_cast<size_t>(start - frame_.begin());
}

// A start byte in noise can promise a frame that ends far beyond the real one behind it; once a
// whole, valid frame sits further on, the promise is not waited for.
bool ModuleEngine::SkipToWholeFrame() {
    for (size_t at = NextStart(1); at < frame_.size(); at = NextStart(at + 1)) {
        if (WholeFrameAt(at)) {
            DropGarbage(at, "");
            return true;
        }
    }
    return false;
}

bool ModuleEngine::WholeFrameAt(size_t at) const {
    const std::span<const uint8_t> rest = std::span(frame_).subspan(at);
    if (rest[0] == boot::kStart) {
        return boot::WholeFrameSize(rest).has_value();
    }
    const size_t total = rest.size() >= 2 ? size_t{rest[1]} + 6 : SIZE_MAX;
    return total <= rest.size() && IsValidAppFrame(rest.first(total));
}

// An application frame is as long as its length byte says; a bad one is dropped whole.
void ModuleEngine::TakeAppFrame() {
    const size_t total = frame_.size() >= 2 ? size_t{frame_[1]} + 6 : SIZE_MAX;
    if (frame_.size() < total) {
        return;
    }
    const Bytes frame(frame_.begin(), frame_.begin() + static_cast<ptrdiff_t>(total));
    const uint64_t startNs = frameTimes_.front();
    const uint64_t endNs = frameTimes_.back();
    DropFront(total);
    HandleFrame(frame, startNs, endNs);
}

// Logs as garbage those of the first count bytes that are not in the log yet.
void ModuleEngine::LogUnlogged(size_t count, std::string note) {
    if (count > logged_) {
        const auto from = frame_.begin() + static_cast<ptrdiff_t>(logged_);
        log_.push_back({LogEntry::Kind::Garbage, frameTimes_[logged_],
                        Bytes(from, frame_.begin() + static_cast<ptrdiff_t>(count)),
                        std::move(note)});
        logged_ = count;
    }
}

void ModuleEngine::DropGarbage(size_t count, std::string note) {
    LogUnlogged(count, std::move(note));
    DropFront(count);
}

void ModuleEngine::DropFront(size_t count) {
    frame_.erase(frame_.begin(), frame_.begin() + static_cast<ptrdiff_t>(count));
    frameTimes_.erase(frameTimes_.begin(), frameTimes_.begin() + static_cast<ptrdiff_t>(count));
    logged_ = logged_ > count ? logged_ - count : 0;
}

void ModuleEngine::ClearFrame() {
    frame_.clear();
    frameTimes_.clear();
    logged_ = 0;
}

void ModuleEngine::HandleFrame(const Bytes& frame, uint64_t startNs, uint64_t endNs) {
    const size_t size = frame.size();
    if (!IsValidAppFrame(frame)) {
        log_.push_back({LogEntry::Kind::Garbage, startNs, frame, "bad frame"});
        return;
    }
    ++framesReceived_;
    const uint8_t command = frame[2];
    const uint8_t sub = frame[3];
    FaultRule* fault = MatchingFault({false, command, sub});
    if (fault && fault->fault == Fault::Damage) {
        Bytes damaged = frame;
        damaged[size / 2] ^= 0xFF;
        log_.push_back({LogEntry::Kind::Garbage, startNs, damaged, "damaged"});
        return;
    }
    log_.push_back({LogEntry::Kind::Command, startNs, frame, ""});
    if (fault && (fault->fault == Fault::Restart || fault->fault == Fault::Silence)) {
        log_.back().note = FaultName(fault->fault);
    }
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
    Bytes taken = frame;
    if (fault && fault->fault == Fault::Misstore && frame[1] == 1) {
        ++taken[4];
        log_.back().note = FaultName(fault->fault);
    }
    const Bytes data = Answer(command, sub, taken.data() + 4, frame[1], endNs);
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

FaultRule* ModuleEngine::MatchingFault(const ReceivedFrame& frame) {
    for (FaultRule& rule : faults_) {
        const bool matches =
            rule.Selects(frame) && framesReceived_ >= rule.fromFrame && rule.times != 0;
        if (matches) {
            if (rule.times > 0) {
                --rule.times;
            }
            return &rule;
        }
    }
    return nullptr;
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
    Queue(frame, std::max(endNs + timing_.answerNs, lineFreeNs_), fault);
}

// The log shows what actually goes on the line: nothing of a frame that a stream replaces,
// the first half of one that a hang-up cuts.
void ModuleEngine::Queue(const Bytes& frame, uint64_t startNs, const FaultRule* fault) {
    const Fault kind = fault ? fault->fault : Fault::Silence;
    const uint64_t gapNs = fault ? uint64_t{fault->gapMs} * 1'000'000 : 0;
    LogEntry entry{
        LogEntry::Kind::Answer, startNs + kByteNs, {}, fault ? std::string(FaultName(kind)) : ""};
    if (fault && kind == Fault::Stream) {
        lineFreeNs_ = startNs;
        streaming_ = true;
        log_.push_back(std::move(entry));
        return;
    }
    uint64_t due = startNs;
    for (size_t i = 0; i < frame.size(); ++i) {
        const bool half = i == frame.size() / 2;
        if (fault && kind == Fault::HangUp && half) {
            hangUpAtNs_ = due;
            break;
        }
        if (fault && ((kind == Fault::Trickle && i > 0) || (kind == Fault::MidFrameGap && half))) {
            due += gapNs;
        }
        due += kByteNs;
        out_.push_back({due, frame[i]});
        entry.bytes.push_back(frame[i]);
    }
    lineFreeNs_ = due;
    log_.push_back(std::move(entry));
}

void ModuleEngine::QueueStream() {
    lineFreeNs_ += kByteNs;
    out_.push_back({lineFreeNs_, static_cast<uint8_t>(kStreamText[streamIndex_])});
    streamIndex_ = (streamIndex_ + 1) % kStreamText.size();
}

bool ModuleEngine::PeekByte(uint64_t& dueNs, uint8_t& byte) {
    if (out_.empty() && streaming_) {
        QueueStream();
    }
    if (out_.empty()) {
        return false;
    }
    dueNs = out_.front().dueNs;
    byte = out_.front().byte;
    return true;
}

void ModuleEngine::PopByte() {
    if (!out_.empty()) {
        out_.pop_front();
    }
}

void ModuleEngine::DropArrived(uint64_t nowNs) {
    while (!out_.empty() && out_.front().dueNs <= nowNs) {
        out_.pop_front();
    }
    // A stream goes on behind the purge; only its bytes from now on are still to come.
    if (streaming_ && out_.empty()) {
        lineFreeNs_ = std::max(lineFreeNs_, nowNs);
    }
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
    while (!out_.empty() && out_.back().dueNs > atNs) {
        out_.pop_back();
    }
    streaming_ = false;
    lineFreeNs_ = std::min(lineFreeNs_, atNs);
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
    out_.clear();
    ClearFrame();
    streaming_ = false;
    hangUpAtNs_.reset();
}

}  // namespace vm430::sim
