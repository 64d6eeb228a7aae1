#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Clock.h"
#include "MessagePump.h"
#include "ModuleProtocol.h"
#include "Reason.h"
#include "SecureRandom.h"
#include "SerialLink.h"
#include "SerialPort.h"
#include "SessionCipher.h"

namespace vm430 {

// How many times a scan asks a port for the S/N: the port used last gets one more.
inline constexpr int kScanAttempts = 2;
inline constexpr int kStoredPortScanAttempts = 3;

// A 16-byte text field as the module keeps it: the text's bytes, zero-filled, or its first 16.
using Field16 = std::array<uint8_t, kFieldSize>;

// The four exciter parameters as the module takes them.
struct ExciterSettings {
    uint8_t delay = exciter::kFactoryDelay;  // units of 10 ms
    uint16_t id = 0x0001;
    bool enabled = false;
    bool operator==(const ExciterSettings&) const = default;
};

// What a read of the exciter parameters brought: each parameter whose answer had its one data
// byte. A parameter the module answered otherwise stays empty.
struct ExciterReading {
    std::optional<uint8_t> delay;
    std::optional<uint8_t> idHigh;
    std::optional<uint8_t> idLow;
    std::optional<uint8_t> enabled;
    // All four, or nothing when one is missing.
    std::optional<ExciterSettings> Settings() const;
};

// One module on one serial port, spoken to in the application protocol: typed calls, each with
// the pauses and attempts the module needs around its commands, each giving its result or why
// not. One call at a time: a call made while another runs on the same session is refused
// (Busy), never interleaved. No widgets: the window and the command-line tool both use it.
class ModuleSession {
public:
    ModuleSession(SerialPorts& ports, Clock& clock, MessagePump& pump, SecureRandom& random,
                  WireTrace& trace = WireTrace::Process("tool"));
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;

    // Opens COMn with the module's line settings (closing what was open).
    Status Open(int commNo);
    void Close();
    bool IsOpen() const;

    // Up to attempts times: 50 ms, then the S/N command, whose answer must be 14 bytes long.
    Result<std::string> ReadSerialNumber(int attempts);
    // Up to two times: 50 ms, then the version command; any whole answer.
    Result<std::string> ReadVersion();
    // The S/N (attempts as a scan makes them) and the version, on the open port.
    struct Identity {
        std::string serialNumber;
        std::string version;
    };
    Result<Identity> Identify(int attempts = kScanAttempts);

    // The module's key half, ours from the random source, and the cipher keyed once the module
    // took ours; 50 ms before each command. The old key is gone before a new one is asked for.
    Status AgreeKey();
    bool KeyAgreed() const { return cipher_.HasKey(); }
    // Forgets the key: nothing of an ended session stays in memory.
    void EndSession();

    // 50 ms before each of the four reads. A failed read ends it; what came before stays in
    // reading.
    Status ReadExciter(ExciterReading& reading);
    // Two rounds at most: 50 ms, delay, 150 ms, ID high, 150 ms, ID low, 150 ms, enabled; each
    // answer must carry its one data byte. A failure before the enable flag ends at once; a
    // failed enable flag starts the second round.
    Status WriteExciter(const ExciterSettings& settings);
    // Two attempts at most: 50 ms, then the factory-default command, acknowledged.
    Status FactoryDefault();
    // The module restarts into its boot loader: 200 ms, the firmware-update command, 200 ms,
    // the same again, whatever the first answer was. Done when either was answered (a module
    // already restarting does not answer the second). A command that stopRequested forbids by
    // the end of its pause is not sent: Stopped when neither went out.
    Status EnterFirmwareUpdate(const std::function<bool()>& stopRequested = [] { return false; });

    // 20 ms, the window served, the read; after a failure 200 ms and the read once more. The
    // 16 bytes deciphered.
    Result<Field16> ReadUserBank(uint8_t bank);
    Result<Field16> ReadPexora(uint8_t entry);
    // Two attempts each, straight one after the other, acknowledged.
    Status WriteUserData(const Field16& pin, const Field16& record);
    Status SetUserPin(const Field16& pin);
    Status ClearUserData();

    const SessionCipher& Cipher() const { return cipher_; }
    const SerialLink& Link() const { return link_; }

private:
    class Call;

    Status Transact(uint8_t command, uint8_t sub, std::span<const uint8_t> payload = {});
    Status TransactExpecting(int32_t length, uint8_t command, uint8_t sub,
                             std::span<const uint8_t> payload = {});
    Result<std::string> SerialNumberAttempts(int attempts);
    Result<std::string> VersionAttempts();
    Status ExciterRound(const ExciterSettings& settings, bool& lastStepFailed);
    Result<Field16> ReadEntry(uint8_t command, uint8_t index);
    Status Enciphered(uint8_t command, std::span<uint8_t> payload);
    template <typename Attempt>
    Status TwoAttempts(Attempt attempt);

    SerialLink link_;
    Clock& clock_;
    MessagePump& pump_;
    SecureRandom& random_;
    SessionCipher cipher_;
    std::atomic<bool> busy_ = false;
};

}  // namespace vm430
