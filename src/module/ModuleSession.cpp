/*
 * Drives one module through a SerialLink. Most public calls first take a Call guard on the atomic
 * busy flag, then sleep the module's pauses and go through Transact, which lays out command,
 * sub-command and payload in the link's transmit buffer and sends them. Answers are then read from
 * the link's receive buffer and count. TransactExpecting adds a length check, and the attempt
 * helpers retry. ReadEntry and Enciphered fail with NoKey until AgreeKey has keyed the cipher;
 * EndSession and each new AgreeKey wipe the key.
 */
#include "ModuleSession.h"

#include <algorithm>

#include "Crypto.h"

namespace vm430 {

namespace {

// Pauses in milliseconds, slept before commands: the command pause comes before most single
// commands, and the others serve the exciter writes, firmware-update entry and entry reads.
constexpr uint32_t kCommandPauseMs = 50;
constexpr uint32_t kBetweenParametersMs = 150;
constexpr uint32_t kFirmwareCommandGapMs = 200;
constexpr uint32_t kEntryPauseMs = 20;
constexpr uint32_t kEntryRetryPauseMs = 200;
// The version is asked at most twice; the exciter writes run at most two rounds.
constexpr int kVersionAttempts = 2;
constexpr int kExciterRounds = 2;
// This order is shared by ReadExciter's fields and ExciterRound's values. The enable flag must
// stay last, because lastStepFailed is judged by the last index.
constexpr std::array<uint8_t, 4> kExciterParameters = {exciter::kDelay, exciter::kIdHigh,
                                                       exciter::kIdLow, exciter::kEnabled};

// Any open error not named here becomes PortFailed, so a failed open still gives a port reason.
Reason ReasonOf(OpenError error) {
    switch (error) {
        case OpenError::NoSuchPort:
            return Reason::PortMissing;
        case OpenError::AccessDenied:
            return Reason::PortDenied;
        case OpenError::InUse:
            return Reason::PortInUse;
        default:
            return Reason::PortFailed;
    }
}

// Any link error not named here is reported as Silence.
Reason ReasonOf(LinkError error) {
    switch (error) {
        case LinkError::NotOpen:
            return Reason::NotOpen;
        case LinkError::BadChecksum:
            return Reason::BadChecksum;
        case LinkError::Overrun:
            return Reason::AnswerTooLong;
        case LinkError::PortLost:
            return Reason::PortLost;
        default:
            return Reason::Silence;
    }
}

// The text a module sent: its bytes up to the first zero byte, or all of them.
std::string TextOf(std::span<const uint8_t> bytes) {
    // Example: the bytes 'V','1',0,'X' give "V1"; with no zero byte, the whole span becomes the
    // text.
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace

// Example: idHigh 0x12 and idLow 0x34 give id 0x1234. Enabled is true only for a byte of exactly
// 1, so a 2 reads as false.
std::optional<ExciterSettings> ExciterReading::Settings() const {
    if (!delay || !idHigh || !idLow || !enabled) {
        return std::nullopt;
    }
    return ExciterSettings{*delay, static_cast<uint16_t>(*idHigh << 8 | *idLow), *enabled == 1};
}

// Holds the session for one call; a second call while it is held is refused.
class ModuleSession::Call {
public:
    // exchange returns the flag's old value: the first caller sees false and holds the session,
    // while a caller arriving while the flag is true is refused and leaves it untouched.
    explicit Call(ModuleSession& session)
        : busy_(session.busy_), held_(!session.busy_.exchange(true)) {}
    // Only the holder clears the flag, so a refused Call never frees a session that another call
    // is using.
    ~Call() {
        if (held_) {
            busy_ = false;
        }
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool Refused() const { return !held_; }

private:
    std::atomic<bool>& busy_;
    bool held_;
};

ModuleSession::ModuleSession(SerialPorts& ports, Clock& clock, MessagePump& pump,
                             SecureRandom& random, WireTrace& trace)
    : link_(ports, clock, pump, trace), clock_(clock), pump_(pump), random_(random) {}

// Which port reason is returned depends on the link's last open error.
Status ModuleSession::Open(int commNo) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    if (!link_.OpenComm(commNo, kLineSettings)) {
        return Failure{ReasonOf(link_.LastOpenError())};
    }
    return kDone;
}

// Close and IsOpen take no Call, so they run even while another call holds the session.
void ModuleSession::Close() {
    link_.CloseComm();
}

bool ModuleSession::IsOpen() const {
    return link_.IsOpen();
}

Result<std::string> ModuleSession::ReadSerialNumber(int attempts) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return SerialNumberAttempts(attempts);
}

Result<std::string> ModuleSession::ReadVersion() {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return VersionAttempts();
}

// The version is asked only after the S/N has come back; the first failure is returned unchanged.
Result<ModuleSession::Identity> ModuleSession::Identify(int attempts) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    const Result<std::string> serialNumber = SerialNumberAttempts(attempts);
    if (!serialNumber) {
        return serialNumber.failure();
    }
    const Result<std::string> version = VersionAttempts();
    if (!version) {
        return version.failure();
    }
    return Identity{*serialNumber, *version};
}

// Our half must not linger in the transmit buffer once it is sent: shorter commands after it
// would leave it standing there.
Status ModuleSession::AgreeKey() {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // Because the key is wiped first, HasKey stays false if any later step fails, rather than the
    // old key surviving.
    cipher_.Wipe();
    clock_.Sleep(kCommandPauseMs);
    if (Status moduleHalf = Transact(command::kModuleKeyHalf, 0x00); !moduleHalf) {
        return moduleHalf;
    }
    // The module's half is taken from the first data bytes of its answer and goes to the front of
    // the session key.
    std::copy_n(link_.RxBuf.begin() + frame::kDataOffset, kKeyHalfSize, cipher_.SessionKey.begin());
    const std::span<uint8_t> hostHalf = std::span(cipher_.SessionKey).subspan(kKeyHalfSize);
    if (!random_.Fill(hostHalf)) {
        return Failure{Reason::NoKeyMaterial};
    }
    clock_.Sleep(kCommandPauseMs);
    // Plain Transact: any whole answer counts as the module having taken our half.
    const Status taken = Transact(command::kHostKeyHalf, 0x00, hostHalf);
    // Transact placed the payload from index 2, after command and sub-command, so these are our
    // half's bytes; they are wiped whether or not the send succeeded.
    SecureWipe(std::span(link_.TxBuf).subspan(2, hostHalf.size()));
    if (taken) {
        // The cipher is keyed only after the module answered, so both sides hold the same bytes.
        cipher_.AesSetKey(cipher_.SessionKey.data());
    }
    return taken;
}

void ModuleSession::EndSession() {
    cipher_.Wipe();
}

Status ModuleSession::ReadExciter(ExciterReading& reading) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // Pointers in kExciterParameters order, so read i fills field i.
    std::array<std::optional<uint8_t>*, 4> fields = {&reading.delay, &reading.idHigh,
                                                     &reading.idLow, &reading.enabled};
    for (size_t i = 0; i < kExciterParameters.size(); ++i) {
        clock_.Sleep(kCommandPauseMs);
        // A failed transaction ends the reads. An answer without exactly one data byte only leaves
        // its field empty, and the loop goes on.
        if (Status read = Transact(command::kExciter, kExciterParameters[i]); !read) {
            return read;
        }
        *fields[i] = link_.RxCount == answer::kOneByte
                         ? std::optional<uint8_t>(link_.RxBuf[frame::kDataOffset])
                         : std::nullopt;
    }
    return kDone;
}

Status ModuleSession::WriteExciter(const ExciterSettings& settings) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // This NotOpen value is returned only if no round runs.
    Status round = Failure{Reason::NotOpen};
    for (int attempt = 0; attempt < kExciterRounds; ++attempt) {
        bool lastStepFailed = false;
        round = ExciterRound(settings, lastStepFailed);
        // Success, or a failure before the enable flag, ends at once. Only a failed enable flag
        // leads to another round, which writes all four values again.
        if (round || !lastStepFailed) {
            return round;
        }
    }
    return round;
}

// One round of the four writes; lastStepFailed tells a failed enable flag from an earlier one.
Status ModuleSession::ExciterRound(const ExciterSettings& settings, bool& lastStepFailed) {
    // Example: id 0x1234 is sent as 0x12, then 0x34; enabled is sent as 1 or 0.
    const std::array<uint8_t, 4> values = {settings.delay, static_cast<uint8_t>(settings.id >> 8),
                                           static_cast<uint8_t>(settings.id & 0xFF),
                                           static_cast<uint8_t>(settings.enabled ? 1 : 0)};
    for (size_t i = 0; i < values.size(); ++i) {
        // 50 ms before the first write, 150 ms before each later one.
        clock_.Sleep(i == 0 ? kCommandPauseMs : kBetweenParametersMs);
        const Status written = TransactExpecting(answer::kOneByte, command::kExciter,
                                                 kExciterParameters[i], std::span(&values[i], 1));
        if (!written) {
            // True only when the failing write was the last one, the enable flag.
            lastStepFailed = i + 1 == values.size();
            return written;
        }
    }
    return kDone;
}

Status ModuleSession::FactoryDefault() {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // Each attempt sleeps 50 ms before its command.
    return TwoAttempts([this] {
        clock_.Sleep(kCommandPauseMs);
        return TransactExpecting(answer::kAcknowledged, command::kFactory, kFactoryDefaultSub,
                                 kFactoryCode);
    });
}

Status ModuleSession::EnterFirmwareUpdate() {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // Both commands go out whatever the first one returned.
    clock_.Sleep(kFirmwareCommandGapMs);
    const Status first = Transact(command::kFactory, kFirmwareUpdateSub, kFactoryCode);
    clock_.Sleep(kFirmwareCommandGapMs);
    const Status second = Transact(command::kFactory, kFirmwareUpdateSub, kFactoryCode);
    // Example: first Silence, second answered gives done; if both fail, the second's failure is
    // returned.
    return first ? first : second;
}

Result<Field16> ModuleSession::ReadUserBank(uint8_t bank) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return ReadEntry(command::kUserBank, bank);
}

Result<Field16> ModuleSession::ReadPexora(uint8_t entry) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return ReadEntry(command::kPexoraEntry, entry);
}

// The 16 bytes after the header are deciphered whatever the answer's length.
Result<Field16> ModuleSession::ReadEntry(uint8_t command, uint8_t index) {
    // Checked before any pause or send, so without a key nothing reaches the module.
    if (!cipher_.HasKey()) {
        return Failure{Reason::NoKey};
    }
    clock_.Sleep(kEntryPauseMs);
    // Serves the host's message queue before the read, so the window keeps responding across a run
    // of entry reads.
    pump_.ProcessMessages();
    // After a failed first read, 200 ms pass and the read is made once more; the second failure is
    // the one returned.
    if (Status first = Transact(command, index); !first) {
        clock_.Sleep(kEntryRetryPauseMs);
        if (Status second = Transact(command, index); !second) {
            return second.failure();
        }
    }
    // The block is deciphered in place in the receive buffer, then copied out.
    const std::span<uint8_t> block = std::span(link_.RxBuf).subspan(frame::kDataOffset, kFieldSize);
    cipher_.AesDecrypt(block, kFieldSize);
    Field16 field{};
    std::copy(block.begin(), block.end(), field.begin());
    return field;
}

Status ModuleSession::WriteUserData(const Field16& pin, const Field16& record) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    // The payload is rebuilt inside each attempt, because Enciphered transforms it in place and a
    // second attempt needs fresh clear text.
    return TwoAttempts([&] {
        std::array<uint8_t, 2 * kFieldSize> payload{};
        std::copy(pin.begin(), pin.end(), payload.begin());
        std::copy(record.begin(), record.end(), payload.begin() + kFieldSize);
        return Enciphered(command::kWriteUserData, payload);
    });
}

Status ModuleSession::SetUserPin(const Field16& pin) {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return TwoAttempts([&] {
        // A copy, since pin is const and Enciphered enciphers its payload in place.
        Field16 payload = pin;
        return Enciphered(command::kSetUserPin, payload);
    });
}

Status ModuleSession::ClearUserData() {
    const Call call(*this);
    if (call.Refused()) {
        return Failure{Reason::Busy};
    }
    return TwoAttempts([this] {
        // No pause before this command, unlike FactoryDefault.
        return TransactExpecting(answer::kAcknowledged, command::kClearUserData, 0x00, kClearCode);
    });
}

// Each block on its own, in place; the clear text is wiped before the payload goes out.
Status ModuleSession::Enciphered(uint8_t command, std::span<uint8_t> payload) {
    // Without a key, the clear text is wiped before the failure returns, so it does not remain in
    // the caller's buffer.
    if (!cipher_.HasKey()) {
        SecureWipe(payload);
        return Failure{Reason::NoKey};
    }
    // The payload's whole size is passed, so each 16-byte block is enciphered: WriteUserData's 32
    // bytes make two blocks.
    cipher_.AesEncrypt(payload, static_cast<int32_t>(payload.size()));
    return TransactExpecting(answer::kAcknowledged, command, 0x00, payload);
}

template <typename Attempt>
Status ModuleSession::TwoAttempts(Attempt attempt) {
    // The second attempt runs only after a failure, and its result, good or bad, is final.
    const Status first = attempt();
    return first ? first : attempt();
}

Status ModuleSession::Transact(uint8_t command, uint8_t sub, std::span<const uint8_t> payload) {
    // Byte 0 is the command, byte 1 the sub-command, and the payload starts at byte 2. The length
    // sent is 2 plus the payload size, so a 16-byte payload makes 18.
    link_.TxBuf[0] = command;
    link_.TxBuf[1] = sub;
    std::copy(payload.begin(), payload.end(), link_.TxBuf.begin() + 2);
    const LinkResult result =
        link_.SendCommand(link_.TxBuf.data(), static_cast<int32_t>(2 + payload.size()));
    if (!result) {
        return Failure{ReasonOf(result.error)};
    }
    return kDone;
}

// A valid answer of another length is a failure; a one-byte answer where none was due is the
// module's refusal, with its code.
Status ModuleSession::TransactExpecting(int32_t length, uint8_t command, uint8_t sub,
                                        std::span<const uint8_t> payload) {
    if (Status sent = Transact(command, sub, payload); !sent) {
        return sent;
    }
    // RxCount is the whole answer's count, the measure the answer constants are compared against.
    if (link_.RxCount == length) {
        return kDone;
    }
    if (link_.RxCount == answer::kOneByte) {
        // The single data byte is the module's code, kept in the failure so that Describe can show
        // it.
        return Failure{Reason::Refused, link_.RxBuf[frame::kDataOffset]};
    }
    return Failure{Reason::WrongLength};
}

Result<std::string> ModuleSession::SerialNumberAttempts(int attempts) {
    // Returned unchanged when attempts is zero or less, since the loop then never runs.
    Failure failure{Reason::NotOpen};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        clock_.Sleep(kCommandPauseMs);
        const Status answered =
            TransactExpecting(answer::kSerialNumber, command::kSerialNumber, 0x00);
        if (answered) {
            // The text ends at the first zero byte within the serial-number field, or fills it.
            return TextOf(
                std::span(link_.RxBuf).subspan(frame::kDataOffset, answer::kSerialNumberChars));
        }
        failure = answered.failure();
    }
    return failure;
}

// Only the answer's own data bytes: a short answer's checksum and end byte are not text.
Result<std::string> ModuleSession::VersionAttempts() {
    Failure failure{Reason::NotOpen};
    for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
        clock_.Sleep(kCommandPauseMs);
        const Status answered = Transact(command::kVersion, 0x00);
        if (answered) {
            // RxCount minus the frame overhead gives the data bytes. It is clamped at zero, so an
            // answer shorter than the overhead yields an empty string, and capped at the version
            // length.
            const auto dataBytes =
                static_cast<size_t>(std::max<int32_t>(link_.RxCount - frame::kOverhead, 0));
            return TextOf(
                std::span(link_.RxBuf)
                    .subspan(frame::kDataOffset, std::min(dataBytes, answer::kVersionChars)));
        }
        // The last failure is kept and returned when every attempt fails.
        failure = answered.failure();
    }
    return failure;
}

}  // namespace vm430
