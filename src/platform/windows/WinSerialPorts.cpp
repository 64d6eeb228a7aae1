#include "WinSerialPorts.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "CommSettings.h"
#include "LineSettings.h"
#include "SerialPortNames.h"
#include "WideText.h"

namespace vm430 {

namespace {

// Reads go through a one-byte look-ahead: a wait is a read of one byte under a total time-out,
// which returns at the first byte on Windows and under Wine alike, and the byte it took is the
// next that ReadByte hands out.
class WinSerialPort final : public SerialPort {
public:
    WinSerialPort(HANDLE handle, const DCB& before, std::optional<COMMTIMEOUTS> timeoutsBefore,
                  Clock& clock)
        : handle_(handle), before_(before), timeoutsBefore_(timeoutsBefore), clock_(clock) {}

    // The next program finds the port as this one found it.
    ~WinSerialPort() override {
        if (timeoutsBefore_) {
            SetCommTimeouts(handle_, &*timeoutsBefore_);
        }
        SetCommState(handle_, &before_);
        CloseHandle(handle_);
    }
    WinSerialPort(const WinSerialPort&) = delete;
    WinSerialPort& operator=(const WinSerialPort&) = delete;

    // A refused setting may leave the device half set: the line taken so far is set again.
    void Apply(const LineSettings& wanted) {
        DCB raw = RawDcb(before_);
        SetCommState(handle_, &raw);
        TakenLine line = TakeLine(raw, wanted, [this](const DCB& dcb) {
            DCB offered = dcb;
            return SetCommState(handle_, &offered) != 0;
        });
        if (!line.refused.empty()) {
            SetCommState(handle_, &line.dcb);
        }
        refused_ = std::move(line.refused);
        baud_ = static_cast<int>(line.dcb.BaudRate);
    }

    void Purge() override {
        ahead_.reset();
        if (!lost_ &&
            !PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR)) {
            NoteFailure();
        }
    }

    void Write(const uint8_t* data, size_t count) override {
        // Every kind of read carries the same write time-outs.
        if (lost_ || count == 0 || (!timeouts_ && !UseTimeouts(PollTimeouts(baud_)))) {
            return;
        }
        DWORD written = 0;
        if (!WriteFile(handle_, data, static_cast<DWORD>(count), &written, nullptr)) {
            NoteFailure();
            return;
        }
        // A stalled line: what did not go out is dropped, so that it cannot trail behind a
        // later write.
        if (written < count) {
            PurgeComm(handle_, PURGE_TXABORT | PURGE_TXCLEAR);
        }
    }

    bool ReadByte(uint8_t& byte) override {
        if (ahead_) {
            byte = *ahead_;
            ahead_.reset();
            return true;
        }
        return TakeByte(PollTimeouts(baud_), byte);
    }

    // A line fault ends the system's wait early; the rest is waited here so that the caller's
    // loop does not spin.
    bool WaitReadable(uint32_t ms) override {
        if (ahead_) {
            return true;
        }
        const uint32_t start = clock_.NowMs();
        uint8_t byte = 0;
        if (TakeByte(WaitTimeouts(ms, baud_), byte)) {
            ahead_ = byte;
            return true;
        }
        CheckLine();
        const uint32_t waited = clock_.NowMs() - start;
        if (waited < ms) {
            clock_.Sleep(ms - waited);
        }
        return false;
    }

    bool Lost() const override { return lost_; }

    std::vector<LineSetting> Refused() const override { return refused_; }

private:
    bool TakeByte(const COMMTIMEOUTS& timeouts, uint8_t& byte) {
        if (lost_ || !UseTimeouts(timeouts)) {
            return false;
        }
        DWORD taken = 0;
        if (!ReadFile(handle_, &byte, 1, &taken, nullptr)) {
            NoteFailure();
            return false;
        }
        return taken == 1;
    }

    // Set only when they change: most reads of a transaction share one kind.
    bool UseTimeouts(const COMMTIMEOUTS& timeouts) {
        if (timeouts_ && SameTimeouts(*timeouts_, timeouts)) {
            return true;
        }
        COMMTIMEOUTS wanted = timeouts;
        if (!SetCommTimeouts(handle_, &wanted)) {
            timeouts_.reset();
            NoteFailure();
            return false;
        }
        timeouts_ = timeouts;
        return true;
    }

    static bool SameTimeouts(const COMMTIMEOUTS& a, const COMMTIMEOUTS& b) {
        return a.ReadIntervalTimeout == b.ReadIntervalTimeout &&
               a.ReadTotalTimeoutMultiplier == b.ReadTotalTimeoutMultiplier &&
               a.ReadTotalTimeoutConstant == b.ReadTotalTimeoutConstant &&
               a.WriteTotalTimeoutMultiplier == b.WriteTotalTimeoutMultiplier &&
               a.WriteTotalTimeoutConstant == b.WriteTotalTimeoutConstant;
    }

    // A read of a line that has hung up may just time out (Wine's does); asking for the line's
    // state then fails.
    void CheckLine() {
        DWORD errors = 0;
        if (!lost_ && !ClearCommError(handle_, &errors, nullptr)) {
            NoteFailure();
        }
    }

    void NoteFailure() { lost_ = lost_ || MeansPortLost(GetLastError()); }

    HANDLE handle_;
    DCB before_;
    std::optional<COMMTIMEOUTS> timeoutsBefore_;
    Clock& clock_;
    int baud_ = 0;
    std::optional<COMMTIMEOUTS> timeouts_;
    std::optional<uint8_t> ahead_;
    bool lost_ = false;
    std::vector<LineSetting> refused_;
};

}  // namespace

OpenedPort WinSerialPorts::Open(int number, std::string_view settings) {
    const std::string device = DeviceName(number);
    if (device.empty()) {
        return {nullptr, OpenError::NoSuchPort};
    }
    const HANDLE handle = CreateFileW(WideFromUtf8(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {nullptr, OpenErrorOfWindows(GetLastError())};
    }
    DCB before{};
    before.DCBlength = sizeof before;
    if (!GetCommState(handle, &before)) {
        CloseHandle(handle);
        return {nullptr, OpenError::Other};
    }
    COMMTIMEOUTS timeoutsBefore{};
    const bool timeoutsKnown = GetCommTimeouts(handle, &timeoutsBefore);
    auto port = std::make_unique<WinSerialPort>(
        handle, before, timeoutsKnown ? std::optional(timeoutsBefore) : std::nullopt, clock_);
    // A text that cannot be parsed leaves the line as it was.
    port->Apply(ParseLineSettings(settings).value_or(LineOf(before)));
    return {std::move(port), OpenError::None};
}

std::string WinSerialPorts::DeviceName(int number) {
    return ComPortDevice(number);
}

std::unique_ptr<SerialPorts> PortsForAnyThread(Clock& clock) {
    return std::make_unique<WinSerialPorts>(clock);
}

}  // namespace vm430
