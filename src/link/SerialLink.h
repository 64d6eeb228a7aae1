#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Clock.h"
#include "MessagePump.h"
#include "SerialPort.h"

namespace vm430 {

// The tool's only path to the module: one port at a time, one command frame out, one response
// frame back under a silence time-out. Frames: 0x0E, length L, two header bytes, L bytes,
// XOR checksum, 0x0D.
class SerialLink {
public:
    static constexpr int32_t kBufferSize = 1024;
    static constexpr uint32_t kPollMs = 20;
    static constexpr uint32_t kSilenceMs = 300;
    // A device that streams without end must not hold the window for ever. The time limit
    // leaves room for the longest answer the tool reads (22 bytes) trickling in just inside the
    // silence time-out; the byte limit ends a fast stream once RxBuf has wrapped twice, so the
    // frame that follows one wrap is still taken.
    static constexpr uint32_t kTransactionLimitMs = 7000;
    static constexpr int32_t kStreamLimitBytes = 2 * kBufferSize;

    SerialLink(SerialPorts& ports, Clock& clock, MessagePump& pump);
    // The buffers have carried key halves and user data.
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    bool OpenComm(int32_t commNo, std::string_view settings);
    void CloseComm();
    bool IsOpen() const { return port_ != nullptr; }
    // Why the last OpenComm failed; None after one that succeeded.
    OpenError LastOpenError() const { return lastOpenError_; }

    void PutCommByte(int value);
    void PutCommBlock(const uint8_t* data, int32_t count);

    static uint8_t CommandChecksum(const uint8_t* command, int32_t count);
    // One transaction: command bytes (command, sub-command, payload) out, a response frame
    // into RxBuf. True only for a complete frame with the right checksum.
    bool SendCommand(const uint8_t* command, int32_t count);
    bool CheckResponse() const;

    std::array<uint8_t, kBufferSize> TxBuf{};
    std::array<uint8_t, kBufferSize> RxBuf{};
    int32_t RxCount = 0;

private:
    void SendFrame(const uint8_t* command, int32_t count);
    bool ReceiveFrame();
    void StoreByte(uint8_t byte);
    bool FrameComplete(uint8_t last) const;

    SerialPorts& ports_;
    Clock& clock_;
    MessagePump& pump_;
    std::unique_ptr<SerialPort> port_;
    OpenError lastOpenError_ = OpenError::None;
};

}  // namespace vm430
