#include "SerialLink.h"

#include <vector>

#include "Crypto.h"
#include "FrameNames.h"
#include "LineSettings.h"
#include "ModuleProtocol.h"

namespace vm430 {

namespace {

std::string ParityName(Parity parity) {
    switch (parity) {
        case Parity::Even:
            return "even";
        case Parity::Odd:
            return "odd";
        case Parity::Mark:
            return "mark";
        case Parity::Space:
            return "space";
        case Parity::None:
            break;
    }
    return "none";
}

std::string StopBitsName(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return "1.5";
        case StopBits::Two:
            return "2";
        case StopBits::One:
            break;
    }
    return "1";
}

// "line setting not taken: data bits 7", with the value the settings text asked for.
std::string RefusalNote(LineSetting setting, const LineSettings& asked) {
    std::string what;
    switch (setting) {
        case LineSetting::Speed:
            what = "speed " + std::to_string(asked.baud);
            break;
        case LineSetting::Parity:
            what = "parity " + ParityName(asked.parity);
            break;
        case LineSetting::DataBits:
            what = "data bits " + std::to_string(asked.dataBits);
            break;
        case LineSetting::StopBits:
            what = "stop bits " + StopBitsName(asked.stopBits);
            break;
    }
    return "line setting not taken: " + what;
}

std::string_view FailureName(LinkError error) {
    switch (error) {
        case LinkError::Silence:
            return "silence: no whole answer";
        case LinkError::Overrun:
            return "cut off: bytes past the transaction's bound";
        case LinkError::PortLost:
            return "port lost";
        default:
            return "";
    }
}

}  // namespace

SerialLink::SerialLink(SerialPorts& ports, Clock& clock, MessagePump& pump, WireTrace& trace)
    : ports_(ports), clock_(clock), pump_(pump), trace_(trace) {}

SerialLink::~SerialLink() {
    SecureWipe(TxBuf);
    SecureWipe(RxBuf);
}

bool SerialLink::OpenComm(int32_t commNo, std::string_view settings) {
    CloseComm();
    if (commNo <= 0) {
        lastOpenError_ = OpenError::NoSuchPort;
        return false;
    }
    OpenedPort opened = ports_.Open(commNo, settings);
    port_ = std::move(opened.port);
    lastOpenError_ = opened.error;
    if (port_ && trace_.On()) {
        portName_ = TracePortName(commNo);
        TraceRefusals(port_->Refused(), settings);
    }
    // The device is open: settings it did not take are no reason to give it up.
    return port_ != nullptr;
}

void SerialLink::CloseComm() {
    port_.reset();
}

void SerialLink::PutCommByte(int value) {
    const uint8_t byte = static_cast<uint8_t>(value);
    PutCommBlock(&byte, 1);
}

void SerialLink::PutCommBlock(const uint8_t* data, int32_t count) {
    if (port_ && count > 0) {
        port_->Write(data, static_cast<size_t>(count));
    }
}

uint8_t SerialLink::CommandChecksum(const uint8_t* command, int32_t count) {
    const uint8_t header = frame::kStart ^ static_cast<uint8_t>(count - 2);
    return frame::Xor(std::span(command, static_cast<size_t>(count)), header);
}

LinkResult SerialLink::SendCommand(const uint8_t* command, int32_t count) {
    if (!port_) {
        return {LinkError::NotOpen};
    }
    port_->Purge();
    RxBuf.fill(0);
    RxCount = 0;
    SendFrame(command, count);
    const LinkError error = ReceiveFrame();
    if (trace_.On()) {
        TraceAnswer(command[0], error);
    }
    return {error};
}

bool SerialLink::CheckResponse() const {
    if (RxCount < 2) {
        return false;
    }
    return frame::Xor(std::span(RxBuf).first(static_cast<size_t>(RxCount - 2))) ==
           RxBuf[RxCount - 2];
}

void SerialLink::SendFrame(const uint8_t* command, int32_t count) {
    const uint8_t checksum = CommandChecksum(command, count);
    PutCommByte(frame::kStart);
    PutCommByte(count - 2);
    PutCommBlock(command, count);
    PutCommByte(checksum);
    PutCommByte(frame::kEnd);
    if (trace_.On()) {
        TraceCommand(command, count, checksum);
    }
}

// The response must start with the first byte after the purge: there is no resynchronisation.
// The transaction ends after more than kSilenceMs without a byte, and in any case once
// kTransactionLimitMs have passed since the command went out or kStreamLimitBytes have come.
LinkError SerialLink::ReceiveFrame() {
    const uint32_t sentAt = clock_.NowMs();
    uint32_t lastActivity = sentAt;
    int32_t received = 0;
    // Right after a byte the next one is seldom there yet: the wait for it comes before the
    // look, which spares a read that finds nothing for every byte of the answer.
    bool look = true;
    for (;;) {
        uint8_t byte = 0;
        if (look && port_->ReadByte(byte)) {
            pump_.ProcessMessages();
            lastActivity = clock_.NowMs();
            StoreByte(byte);
            if (FrameComplete(byte)) {
                RxBuf[RxCount] = 0;
                return CheckResponse() ? LinkError::None : LinkError::BadChecksum;
            }
            if (++received >= kStreamLimitBytes || lastActivity - sentAt > kTransactionLimitMs) {
                return LinkError::Overrun;
            }
            look = false;
            continue;
        }
        // A wait that a byte ended is no empty pass: the byte's own pass serves the window a
        // moment later, and serving it twice per byte doubles the link's processor time.
        look = port_->WaitReadable(kPollMs);
        if (!look) {
            pump_.ProcessMessages();
        }
        const uint32_t now = clock_.NowMs();
        if (now - lastActivity > kSilenceMs) {
            return SilenceOrLoss();
        }
        if (now - sentAt > kTransactionLimitMs) {
            return LinkError::Overrun;
        }
    }
}

LinkError SerialLink::SilenceOrLoss() const {
    return port_->Lost() ? LinkError::PortLost : LinkError::Silence;
}

void SerialLink::StoreByte(uint8_t byte) {
    RxBuf[RxCount] = byte;
    if (++RxCount == kBufferSize) {
        RxCount = 0;
    }
}

bool SerialLink::FrameComplete(uint8_t last) const {
    return RxCount >= static_cast<int32_t>(frame::kOverhead) && last == frame::kEnd &&
           RxBuf[0] == frame::kStart &&
           RxBuf[1] == RxCount - static_cast<int32_t>(frame::kOverhead);
}

void SerialLink::TraceRefusals(const std::vector<LineSetting>& refused, std::string_view settings) {
    const std::optional<LineSettings> asked = ParseLineSettings(settings);
    if (!asked) {
        return;
    }
    for (const LineSetting setting : refused) {
        trace_.Note(portName_, RefusalNote(setting, *asked));
    }
}

void SerialLink::TraceCommand(const uint8_t* command, int32_t count, uint8_t checksum) {
    std::vector<uint8_t> wire{frame::kStart, static_cast<uint8_t>(count - 2)};
    wire.insert(wire.end(), command, command + count);
    wire.push_back(checksum);
    wire.push_back(frame::kEnd);
    trace_.Frame(portName_, WireTrace::Direction::ToModule, wire, CommandName(wire),
                 KeyMaterial(wire, false, command[0]));
}

void SerialLink::TraceAnswer(uint8_t command, LinkError error) {
    const std::span<const uint8_t> answer = std::span(RxBuf).first(static_cast<size_t>(RxCount));
    const std::string what = error == LinkError::None || error == LinkError::BadChecksum
                                 ? AnswerName(answer, command)
                                 : std::string(FailureName(error));
    trace_.Frame(portName_, WireTrace::Direction::FromModule, answer, what,
                 KeyMaterial(answer, true, command));
}

}  // namespace vm430
