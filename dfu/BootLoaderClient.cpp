#include "BootLoaderClient.h"

#include <algorithm>

#include "FrameNames.h"
#include "ModuleProtocol.h"
#include "SerialPortNames.h"

namespace vm430::dfu {

namespace {

// Answers are a few bytes; a longer length is noise.
constexpr size_t kLongestAnswer = 64;
// The longest single wait for a byte, so that a deadline is never overshot by much.
constexpr uint32_t kWaitSliceMs = 20;
constexpr int kIdentifyAttempts = 2;
constexpr int kRequestAttempts = 3;  // of a request that gets no answer
constexpr uint32_t kAnswerMs = 100;  // for the answer to a short request to begin
constexpr uint32_t kBeginMs = 1000;  // for Begin's, which comes once the image store is erased
// An answer that has begun may come slowly, as on the application link: up to its silence
// time-out between two bytes, and at most a second from the first byte to the last. A second
// takes an Identity trickled at 60 ms a byte or with one pause of 300 ms; a module slower than
// that over a few bytes is failing, and every wait on it is multiplied by the resends.
constexpr uint32_t kByteGapMs = 300;
constexpr uint32_t kAnswerLimitMs = 1000;
constexpr uint32_t kRestartLimitMs = 6000;  // for a module restarting into its boot loader
constexpr uint32_t kPollMs = 100;           // between two questions to a restarting module
constexpr uint32_t kBlockMarginMs = 300;    // beyond the line time of the blocks in flight
constexpr int kBlockRetries = 8;            // resends without progress
// Requests take their seqs from here up, above every block number of an image in blocks of
// kBlockSize, so that a late answer to a block resent is never taken for a request's answer.
constexpr uint8_t kFirstRequestSeq = boot::kImageCapacity / BootLoaderClient::kBlockSize;

// What is left of bound ms that started at since.
uint32_t Left(uint32_t since, uint32_t bound, uint32_t now) {
    const uint32_t passed = now - since;
    return passed < bound ? bound - passed : 0;
}

bool IsNak(const boot::Frame& frame, boot::NakReason reason) {
    return frame.type == uint8_t(boot::Answer::Nak) && !frame.payload.empty() &&
           frame.payload[0] == uint8_t(reason);
}

// Line time of a frame, rounded up.
uint32_t LineMs(size_t payload) {
    const uint64_t bits =
        uint64_t{boot::kHeaderSize + payload + boot::kTrailerSize} * kLineBitsPerByte;
    return static_cast<uint32_t>((bits * 1000 + kLineBaud - 1) / kLineBaud);
}

}  // namespace

// One open port with the boot loader (or whatever) behind it, and its frames in the trace.
class BootLoaderClient::Line {
public:
    Line(std::unique_ptr<SerialPort> port, int number, Clock& clock, WireTrace& trace)
        : port_(std::move(port)), clock_(clock), trace_(trace), parser_(kLongestAnswer) {
        out_.reserve(boot::kMaxFrameSize);
        port_->Purge();
        if (trace_.On()) {
            portName_ = TracePortName(number);
        }
    }

    void Send(uint8_t type, uint8_t seq, std::span<const uint8_t> payload) {
        out_.clear();
        boot::AppendFrame(out_, type, seq, payload);
        port_->Write(out_.data(), out_.size());
        if (trace_.On()) {
            trace_.Frame(portName_, WireTrace::Direction::ToModule, out_, boot::FrameName(out_));
        }
    }

    // The next frame, when one begins within waitMs (0: only one already begun) and then
    // keeps to the bounds of an answer; nothing otherwise.
    std::optional<boot::Frame> Receive(uint32_t waitMs) {
        const uint32_t start = clock_.NowMs();
        for (;;) {
            if (std::optional<boot::Frame> frame = NextFrame()) {
                return frame;
            }
            const uint32_t now = clock_.NowMs();
            if (parser_.Midway() && AnswerTimeLeft(now) == 0) {
                GiveUpAnswer(now);
            }
            const uint32_t left = parser_.Midway() ? AnswerTimeLeft(now) : Left(start, waitMs, now);
            if (left == 0) {
                return std::nullopt;
            }
            uint8_t byte = 0;
            if (port_->ReadByte(byte)) {
                Take(byte);
            } else {
                port_->WaitReadable(std::min(left, kWaitSliceMs));
            }
        }
    }

private:
    // A whole frame among the bytes taken, if there is one; in the trace with the damaged ones
    // found on the way.
    std::optional<boot::Frame> NextFrame() {
        std::optional<boot::Frame> frame = parser_.Next();
        if (trace_.On()) {
            TraceDamaged();
            if (frame) {
                TraceReceived(*frame);
            }
        }
        if (frame) {
            firstByteMs_ = lastByteMs_ = clock_.NowMs();  // for bytes already behind it
        }
        return frame;
    }

    void Take(uint8_t byte) {
        const bool begins = !parser_.Midway();
        parser_.Feed(byte);
        if (parser_.Midway()) {
            lastByteMs_ = clock_.NowMs();
            firstByteMs_ = begins ? lastByteMs_ : firstByteMs_;
        }
    }

    // Until the answer begun stops for too long between two bytes or takes too long in all.
    uint32_t AnswerTimeLeft(uint32_t now) const {
        return std::min(Left(lastByteMs_, kByteGapMs, now),
                        Left(firstByteMs_, kAnswerLimitMs, now));
    }

    void TraceDamaged() {
        const int damaged = parser_.TakeCrcFailures();
        if (damaged > 0) {
            trace_.Note(portName_, damaged == 1
                                       ? std::string("a boot frame with a bad CRC")
                                       : std::to_string(damaged) + " boot frames with a bad CRC");
        }
    }

    // The frame as it came: its CRC held, so these are the same bytes.
    void TraceReceived(const boot::Frame& frame) {
        std::vector<uint8_t> bytes;
        boot::AppendFrame(bytes, frame.type, frame.seq, frame.payload);
        trace_.Frame(portName_, WireTrace::Direction::FromModule, bytes, boot::FrameName(bytes));
    }

    // Its bytes so far are dropped; the rest of it, when it comes, starts no frame.
    void GiveUpAnswer(uint32_t now) {
        if (trace_.On()) {
            const bool stopped = Left(lastByteMs_, kByteGapMs, now) == 0;
            trace_.Note(portName_, stopped ? "answer given up: " + std::to_string(kByteGapMs) +
                                                 " ms without a byte in the middle"
                                           : "answer given up: not whole " +
                                                 std::to_string(kAnswerLimitMs) +
                                                 " ms after its first byte");
        }
        parser_ = boot::FrameParser(kLongestAnswer);
    }

    std::unique_ptr<SerialPort> port_;
    Clock& clock_;
    WireTrace& trace_;
    std::string portName_;
    boot::FrameParser parser_;
    std::vector<uint8_t> out_;
    uint32_t firstByteMs_ = 0;  // of the frame held midway
    uint32_t lastByteMs_ = 0;
};

BootLoaderClient::BootLoaderClient(SerialPorts& ports, Clock& clock,
                                   std::function<int()> storedPort, WireTrace& trace)
    : ports_(ports), clock_(clock), trace_(trace), storedPort_(std::move(storedPort)) {}

BootLoaderClient::BootLoaderClient(SerialPorts& ports, Clock& clock, OnlyPort port,
                                   WireTrace& trace)
    : ports_(ports), clock_(clock), trace_(trace), onlyPort_(port.number) {}

int32_t BootLoaderClient::ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) {
    for (const int number : SearchOrder()) {
        const std::unique_ptr<Line> line = Open(number);
        if (line && ReadyBootLoader(*line, bootLoaderId, bootLoaderKey)) {
            port_ = number;
            return 1;
        }
    }
    return 0;
}

// Whether the module on the line runs the boot loader asked for, restarted into it if it ran
// its application. One restarted into another boot loader is started again into its
// application, where it was; one found in its boot loader is left there.
bool BootLoaderClient::ReadyBootLoader(Line& line, uint32_t bootLoaderId, uint32_t bootLoaderKey) {
    const auto asked = [&](const Identity& identity) {
        return identity.id == bootLoaderId && identity.key == bootLoaderKey;
    };
    if (const std::optional<Identity> identity = AskIdentity(line)) {
        return asked(*identity);
    }
    const std::optional<boot::Frame> answer =
        Exchange(line, boot::Request::EnterBootLoader, {}, kAnswerMs);
    if (!answer || answer->type != uint8_t(boot::Answer::Ack)) {
        return false;
    }
    const std::optional<Identity> identity = AwaitBootLoader(line);
    if (identity && !asked(*identity)) {
        Exchange(line, boot::Request::StartApplication, {}, kAnswerMs);
    }
    return identity && asked(*identity);
}

int32_t BootLoaderClient::Download(const uint8_t* image, uint32_t address, uint32_t length,
                                   uint32_t checksum) {
    if (image == nullptr || length > boot::kImageCapacity || checksum > 0xFFFF) {
        return 0;
    }
    const std::unique_ptr<Line> line = OpenBootLoader();
    if (!line) {
        return 0;
    }
    const std::optional<boot::Frame> begun = Exchange(
        *line, boot::Request::Begin, boot::BeginPayload(address, length, kBlockSize), kBeginMs);
    if (!begun || begun->type != uint8_t(boot::Answer::Ack) ||
        !SendImage(*line, std::span(image, length))) {
        return 0;
    }
    const std::optional<boot::Frame> verified =
        Exchange(*line, boot::Request::Verify, boot::VerifyPayload(static_cast<uint16_t>(checksum)),
                 kAnswerMs);
    return verified && verified->type == uint8_t(boot::Answer::Ack) ? 1 : 0;
}

int32_t BootLoaderClient::ResetToAp() {
    const std::unique_ptr<Line> line = OpenBootLoader();
    if (!line) {
        return 0;
    }
    const std::optional<boot::Frame> answer =
        Exchange(*line, boot::Request::StartApplication, {}, kAnswerMs);
    return answer && answer->type == uint8_t(boot::Answer::Ack) ? 1 : 0;
}

// The port of the last boot loader found, the stored port, then COM1 to COM16, each once; or
// the one port the client is bound to.
std::vector<int> BootLoaderClient::SearchOrder() const {
    std::vector<int> candidates{onlyPort_};
    if (onlyPort_ == 0) {
        candidates = {port_, storedPort_ ? storedPort_() : 0};
        for (int number = kFirstComPort; number <= kLastComPort; ++number) {
            candidates.push_back(number);
        }
    }
    std::vector<int> order;
    for (const int number : candidates) {
        const bool valid = number >= kFirstComPort && number <= kLastComPort;
        if (valid && std::find(order.begin(), order.end(), number) == order.end()) {
            order.push_back(number);
        }
    }
    return order;
}

// The port of the boot loader found by the ISP reset, or the first port on which one answers.
std::unique_ptr<BootLoaderClient::Line> BootLoaderClient::OpenBootLoader() {
    const std::vector<int> order = port_ != 0 ? std::vector<int>{port_} : SearchOrder();
    for (const int number : order) {
        std::unique_ptr<Line> line = Open(number);
        if (line && AskIdentity(*line)) {
            port_ = number;
            return line;
        }
    }
    return nullptr;
}

std::unique_ptr<BootLoaderClient::Line> BootLoaderClient::Open(int number) {
    OpenedPort opened = ports_.Open(number, kLineSettings);
    if (!opened.port) {
        return nullptr;
    }
    return std::make_unique<Line>(std::move(opened.port), number, clock_, trace_);
}

// An identity cut short is not trusted, even with its first fields there; a longer one may come
// from a newer boot loader.
std::optional<BootLoaderClient::Identity> BootLoaderClient::AskIdentity(Line& line) {
    for (int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        const std::optional<boot::Frame> answer =
            Exchange(line, boot::Request::Identify, {}, kAnswerMs, 1);
        if (answer && answer->type == uint8_t(boot::Answer::Identity) &&
            answer->payload.size() >= boot::kIdentitySize) {
            return Identity{boot::GetU16(answer->payload, 0), boot::GetU16(answer->payload, 2)};
        }
    }
    return std::nullopt;
}

// A module restarting into its boot loader is silent for a while; it is asked until it answers.
std::optional<BootLoaderClient::Identity> BootLoaderClient::AwaitBootLoader(Line& line) {
    const uint32_t start = clock_.NowMs();
    while (clock_.NowMs() - start < kRestartLimitMs) {
        if (std::optional<Identity> identity = AskIdentity(line)) {
            return identity;
        }
        clock_.Sleep(kPollMs);
    }
    return std::nullopt;
}

// A request, sent again while no answer to it comes or the boot loader found it damaged: the
// answer (Ack, Nak or Identity) that carries the request's seq.
std::optional<boot::Frame> BootLoaderClient::Exchange(Line& line, boot::Request request,
                                                      std::span<const uint8_t> payload,
                                                      uint32_t waitMs, int attempts) {
    const int tries = attempts > 0 ? attempts : kRequestAttempts;
    for (int attempt = 0; attempt < tries; ++attempt) {
        const uint8_t seq = NextSeq();
        line.Send(uint8_t(request), seq, payload);
        const uint32_t start = clock_.NowMs();
        for (uint32_t waited = 0; waited < waitMs; waited = clock_.NowMs() - start) {
            std::optional<boot::Frame> answer = line.Receive(waitMs - waited);
            if (answer && answer->seq == seq) {
                if (IsNak(*answer, boot::NakReason::Damaged)) {
                    break;
                }
                return answer;
            }
        }
    }
    return std::nullopt;
}

void BootLoaderClient::ReportProgress(size_t done, size_t total) const {
    if (progress_) {
        progress_(done, total);
    }
}

uint8_t BootLoaderClient::NextSeq() {
    seq_ = seq_ < kFirstRequestSeq || seq_ == UINT8_MAX ? kFirstRequestSeq
                                                        : static_cast<uint8_t>(seq_ + 1);
    return seq_;
}

// Blocks go out back to back, kWindow ahead of the last acknowledgement, so the line never
// idles. A damaged block is sent again from the block the boot loader asks for; a window
// without any progress is sent again from its first block.
bool BootLoaderClient::SendImage(Line& line, std::span<const uint8_t> image) {
    const size_t blocks = (image.size() + kBlockSize - 1) / kBlockSize;
    const uint32_t blockMs = LineMs(kBlockSize);
    size_t base = 0;
    size_t next = 0;
    int resends = 0;
    uint32_t since = clock_.NowMs();
    ReportProgress(0, blocks);
    const auto restartFrom = [&](size_t block) {
        base = block;
        next = block;
        since = clock_.NowMs();
        return ++resends <= kBlockRetries;
    };
    while (base < blocks) {
        for (; next < blocks && next < base + kWindow; ++next) {
            const size_t from = next * kBlockSize;
            line.Send(uint8_t(boot::Request::Data), static_cast<uint8_t>(next),
                      image.subspan(from, std::min<size_t>(kBlockSize, image.size() - from)));
        }
        const uint32_t limit = blockMs * static_cast<uint32_t>(next - base) + kBlockMarginMs;
        const std::optional<boot::Frame> answer = line.Receive(Left(since, limit, clock_.NowMs()));
        if (!answer) {
            if (!restartFrom(base)) {
                return false;
            }
            continue;
        }
        const std::vector<uint8_t>& data = answer->payload;
        if (answer->type == uint8_t(boot::Answer::Ack) && data.size() >= 2) {
            const size_t expected = boot::GetU16(data, 0);
            if (expected > base && expected <= blocks) {
                base = expected;
                next = std::max(next, base);
                since = clock_.NowMs();
                resends = 0;
                ReportProgress(base, blocks);
            }
        } else if (answer->type == uint8_t(boot::Answer::Nak)) {
            if (data.size() < 3 || !IsNak(*answer, boot::NakReason::Damaged)) {
                return false;
            }
            const size_t expected = boot::GetU16(data, 1);
            if (expected >= base && expected < blocks && !restartFrom(expected)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace vm430::dfu
