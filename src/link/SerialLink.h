#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Clock.h"
#include "MessagePump.h"
#include "SerialPort.h"
#include "WireTrace.h"

namespace vm430 {

// How a transaction ended.
enum class LinkError {
    None,         // a whole frame with the right checksum
    NotOpen,      // no port to send on
    Silence,      // more than the silence time-out without a byte, no whole frame before it
    BadChecksum,  // a whole frame whose checksum is wrong
    Overrun,      // bytes kept coming past the transaction's bound without making a frame
    PortLost,     // the line hung up or failed (an adapter pulled out)
};

// A transaction's result: true only for an accepted frame.
struct LinkResult {
    LinkError error = LinkError::None;
    explicit operator bool() const { return error == LinkError::None; }
};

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

    SerialLink(SerialPorts& ports, Clock& clock, MessagePump& pump,
               WireTrace& trace = WireTrace::Process("tool"));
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
    // into RxBuf. True only for a complete frame with the right checksum; otherwise it says why.
    LinkResult SendCommand(const uint8_t* command, int32_t count);
    bool CheckResponse() const;

    std::array<uint8_t, kBufferSize> TxBuf{};
    std::array<uint8_t, kBufferSize> RxBuf{};
    int32_t RxCount = 0;

private:
    void SendFrame(const uint8_t* command, int32_t count);
    LinkError ReceiveFrame();
    LinkError SilenceOrLoss() const;
    void StoreByte(uint8_t byte);
    bool FrameComplete(uint8_t last) const;
    void TraceRefusals(const std::vector<LineSetting>& refused, std::string_view settings);
    void TraceCommand(const uint8_t* command, int32_t count, uint8_t checksum);
    void TraceAnswer(uint8_t command, LinkError error);

    SerialPorts& ports_;
    Clock& clock_;
    MessagePump& pump_;
    WireTrace& trace_;
    std::unique_ptr<SerialPort> port_;
    std::string portName_;
    OpenError lastOpenError_ = OpenError::None;
};

}  // namespace vm430
