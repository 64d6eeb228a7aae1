#include "SerialLink.h"

#include "ModuleProtocol.h"
#include "SecureWipe.h"

namespace vm430 {

SerialLink::SerialLink(SerialPorts& ports, Clock& clock, MessagePump& pump)
    : ports_(ports), clock_(clock), pump_(pump) {}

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
    uint8_t sum = frame::kStart ^ static_cast<uint8_t>(count - 2);
    for (int32_t i = 0; i < count; ++i) {
        sum ^= command[i];
    }
    return sum;
}

bool SerialLink::SendCommand(const uint8_t* command, int32_t count) {
    if (!port_) {
        return false;
    }
    port_->Purge();
    RxBuf.fill(0);
    RxCount = 0;
    SendFrame(command, count);
    return ReceiveFrame();
}

bool SerialLink::CheckResponse() const {
    if (RxCount < 2) {
        return false;
    }
    uint8_t sum = 0;
    for (int32_t i = 0; i <= RxCount - 3; ++i) {
        sum ^= RxBuf[i];
    }
    return sum == RxBuf[RxCount - 2];
}

void SerialLink::SendFrame(const uint8_t* command, int32_t count) {
    const uint8_t checksum = CommandChecksum(command, count);
    PutCommByte(frame::kStart);
    PutCommByte(count - 2);
    PutCommBlock(command, count);
    PutCommByte(checksum);
    PutCommByte(frame::kEnd);
}

// The response must start with the first byte after the purge: there is no resynchronisation.
// The transaction ends after more than kSilenceMs without a byte, and in any case once
// kTransactionLimitMs have passed since the command went out or kStreamLimitBytes have come.
bool SerialLink::ReceiveFrame() {
    const uint32_t sentAt = clock_.NowMs();
    uint32_t lastActivity = sentAt;
    int32_t received = 0;
    for (;;) {
        uint8_t byte = 0;
        if (port_->ReadByte(byte)) {
            pump_.ProcessMessages();
            lastActivity = clock_.NowMs();
            StoreByte(byte);
            if (FrameComplete(byte)) {
                RxBuf[RxCount] = 0;
                return CheckResponse();
            }
            if (++received >= kStreamLimitBytes || lastActivity - sentAt > kTransactionLimitMs) {
                return false;
            }
        } else {
            // A wait that a byte ended is no empty pass: the byte's own pass serves the window
            // a moment later, and serving it twice per byte doubles the link's processor time.
            if (!port_->WaitReadable(kPollMs)) {
                pump_.ProcessMessages();
            }
            const uint32_t now = clock_.NowMs();
            if (now - lastActivity > kSilenceMs || now - sentAt > kTransactionLimitMs) {
                return false;
            }
        }
    }
}

void SerialLink::StoreByte(uint8_t byte) {
    RxBuf[RxCount] = byte;
    if (++RxCount == kBufferSize) {
        RxCount = 0;
    }
}

bool SerialLink::FrameComplete(uint8_t last) const {
    return RxCount >= 6 && last == frame::kEnd && RxBuf[0] == frame::kStart && RxBuf[1] == RxCount - 6;
}

}  // namespace vm430
