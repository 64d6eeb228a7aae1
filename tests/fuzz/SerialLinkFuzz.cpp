// The response recogniser: the fuzz input is the module's answer to one command, byte by byte
// with its arrival times, on a virtual clock (see LinkInput.h).
#include <algorithm>
#include <cstdint>
#include <memory>

#include "FuzzCheck.h"
#include "LinkInput.h"
#include "ModuleProtocol.h"
#include "SerialLink.h"

namespace vm430::fuzz {
namespace {

// Time moves only through Sleep, so a run takes no real time and every elapsed millisecond is one
// the link chose to wait. The start time comes from the input, and all differences are taken in
// unsigned 32-bit arithmetic, so they stay right even when the clock wraps past its maximum.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(uint32_t startMs) : now_(startMs) {}
    uint32_t NowMs() override { return now_; }
    void Sleep(uint32_t ms) override { now_ += ms; }

private:
    uint32_t now_;
};

// The window's message pump: notes the longest time it went without being served.
class Pump final : public MessagePump {
public:
    explicit Pump(VirtualClock& clock) : clock_(clock) {}
    // Call this just before the command goes out, so that the first gap counts from the send and
    // not from when the pump was built.
    void Start() { lastMs_ = clock_.NowMs(); }
    void ProcessMessages() override {
        // The gap is the virtual time since the previous call or since Start. For example, Start
        // at 100, then calls at 115 and 140, gives gaps of 15 and 25, so longestGapMs ends at 25.
        longestGapMs = std::max(longestGapMs, clock_.NowMs() - lastMs_);
        lastMs_ = clock_.NowMs();
    }
    uint32_t longestGapMs = 0;

private:
    VirtualClock& clock_;
    uint32_t lastMs_ = 0;
};

// A module that answers the command with the fuzz bytes, each once its time has come.
class AnswerPort final : public SerialPort {
public:
    AnswerPort(VirtualClock& clock, const std::vector<Arrival>& answer)
        : clock_(clock), answer_(answer) {}

    void Purge() override {}
    // Each write resets both marks. Arrival offsets in the answer count from the latest write, and
    // the silence measured at the end counts from here until a byte is read.
    void Write(const uint8_t*, size_t) override { sentAtMs = lastReadAtMs = clock_.NowMs(); }
    bool ReadByte(uint8_t& byte) override {
        // A byte is given only when every earlier byte has been read and its arrival offset has
        // passed. A byte due at 30 ms is refused at Elapsed 20 and handed out after
        // WaitReadable(10).
        if (read >= answer_.size() || answer_[read].atMs > Elapsed()) {
            // A loop that asks again without waiting would hold the processor.
            Check(clock_.NowMs() != lastEmptyReadAtMs_ || !emptyReadSeen_,
                  "the link asked for a byte twice at the same time without waiting");
            // Two empty reads at the same virtual instant fail the check above; a WaitReadable or
            // a successful read between them clears the flag.
            emptyReadSeen_ = true;
            lastEmptyReadAtMs_ = clock_.NowMs();
            return false;
        }
        byte = answer_[read++].byte;
        lastReadAtMs = clock_.NowMs();
        emptyReadSeen_ = false;
        return true;
    }
    bool WaitReadable(uint32_t ms) override {
        emptyReadSeen_ = false;
        // If the next byte arrives within ms, sleep only until it is due (zero if it is already
        // due) and report it readable. At Elapsed 100 with a byte due at 130, WaitReadable(50)
        // sleeps 30 and returns true; with the byte due at 200 it sleeps 50 and returns false.
        if (read < answer_.size() && answer_[read].atMs <= Elapsed() + ms) {
            clock_.Sleep(answer_[read].atMs > Elapsed() ? answer_[read].atMs - Elapsed() : 0);
            return true;
        }
        clock_.Sleep(ms);
        // Checked only on the time-out path, allowing one poll interval past the transaction
        // limit.
        Check(Elapsed() <= SerialLink::kTransactionLimitMs + SerialLink::kPollMs,
              "the transaction outlived its time limit");
        return false;
    }

    uint32_t Elapsed() const { return clock_.NowMs() - sentAtMs; }

    uint32_t sentAtMs = 0;
    uint32_t lastReadAtMs = 0;
    // The count of bytes handed out, which is also the index of the next byte in answer_.
    size_t read = 0;

private:
    VirtualClock& clock_;
    // This refers to the caller's answer, so the port must not outlive the input passed to
    // CheckTransaction.
    const std::vector<Arrival>& answer_;
    bool emptyReadSeen_ = false;
    uint32_t lastEmptyReadAtMs_ = 0;
};

class AnswerPorts final : public SerialPorts {
public:
    AnswerPorts(VirtualClock& clock, const std::vector<Arrival>& answer)
        : clock_(clock), answer_(answer) {}
    // Every Open builds a fresh port over the same answer. Ownership leaves in OpenedPort, and
    // opened keeps a raw pointer to the newest port.
    OpenedPort Open(int, std::string_view) override {
        auto port = std::make_unique<AnswerPort>(clock_, answer_);
        opened = port.get();
        return {std::move(port), OpenError::None};
    }
    std::string DeviceName(int) override { return "fuzz"; }
    AnswerPort* opened = nullptr;

private:
    VirtualClock& clock_;
    const std::vector<Arrival>& answer_;
};

// Checks the frame's shape only: start byte, a length byte equal to the count minus six, and the
// end byte last. An 8-byte buffer needs RxBuf[1] == 2; the checksum is left to CheckResponse.
bool LooksComplete(const SerialLink& link) {
    const int32_t n = link.RxCount;
    return n >= 6 && link.RxBuf[0] == frame::kStart && link.RxBuf[1] == n - 6 &&
           link.RxBuf[n - 1] == frame::kEnd;
}

void CheckTransaction(const LinkInput& input) {
    VirtualClock clock(input.startMs);
    Pump pump(clock);
    AnswerPorts ports(clock, input.answer);
    SerialLink link(ports, clock, pump);
    Check(link.OpenComm(1, "115200,n,8,1"), "the fake port did not open");
    const AnswerPort& port = *ports.opened;

    const uint8_t serialNumber[] = {command::kSerialNumber, 0x00};
    pump.Start();
    const bool accepted = bool(link.SendCommand(serialNumber, 2));

    // RxBuf[RxCount] is read below, so RxCount must stay under the buffer size.
    Check(link.RxCount >= 0 && link.RxCount < SerialLink::kBufferSize, "RxCount out of range");
    const uint32_t tookMs = port.Elapsed();
    Check(tookMs <= SerialLink::kTransactionLimitMs + SerialLink::kPollMs,
          "the transaction outlived its time limit");
    Check(pump.longestGapMs <= SerialLink::kPollMs, "the window went unserved too long");

    // What RxBuf holds came off the line, in order: the last RxCount bytes read.
    Check(static_cast<size_t>(link.RxCount) <= port.read, "RxBuf holds bytes never read");
    for (int32_t i = 0; i < link.RxCount; ++i) {
        // With 10 bytes read and RxCount 7, RxBuf must equal answer[3] through answer[9].
        const size_t from = port.read - static_cast<size_t>(link.RxCount);
        Check(link.RxBuf[i] == input.answer[from + static_cast<size_t>(i)].byte,
              "RxBuf differs from the bytes read");
    }

    const bool complete = LooksComplete(link);
    if (accepted) {
        Check(complete && link.CheckResponse(), "accepted a frame that is not whole and right");
        Check(link.RxBuf[link.RxCount] == 0, "no zero behind the accepted frame");
        return;
    }
    // Past this check, a complete frame means its checksum was wrong, which is why wrongChecksum
    // can simply take the value of complete.
    Check(!(complete && link.CheckResponse()), "refused a whole frame with the right checksum");
    const uint32_t silentMs = clock.NowMs() - port.lastReadAtMs;
    const bool wrongChecksum = complete;
    const bool silence = silentMs > SerialLink::kSilenceMs;
    const bool overTime = tookMs > SerialLink::kTransactionLimitMs;
    const bool overBytes = port.read >= static_cast<size_t>(SerialLink::kStreamLimitBytes);
    // A refusal needs one of four causes: a bad checksum, a silence longer than kSilenceMs since
    // the last byte read (or since the send), the time limit, or the byte limit.
    Check(wrongChecksum || silence || overTime || overBytes, "gave up without a reason");
    Check(silentMs <= SerialLink::kSilenceMs + SerialLink::kPollMs,
          "waited on well past the silence time-out");
}

}  // namespace
}  // namespace vm430::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The raw fuzz bytes are decoded into a start time and the timed answer. Returning 0 is the
    // libFuzzer convention for an input that was processed.
    vm430::fuzz::CheckTransaction(vm430::fuzz::DecodeLinkInput({data, size}));
    return 0;
}
