/*
 * Opens numbered serial devices through the system's own calls: Open turns the number into a
 * device name, opens it without blocking, takes the lock file and then the kernel's exclusive
 * mode, and makes the line raw with the parsed settings. Each PosixSerialPort owns the descriptor
 * and the lock. Once a read, write or poll sees the line fail, it marks itself lost, and reads and
 * writes from then on do nothing. Destruction gives back the termios saved at open, drops
 * exclusive mode and closes the descriptor; the lock member is released after that.
 */
#include "PosixSerialPorts.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

#include "LineSettings.h"
#include "SerialDevice.h"
#include "SerialLock.h"
#include "SerialPortNames.h"
#include "TerminalLine.h"

namespace vm430 {

namespace {

// Passed to WriteDevice as its limit in milliseconds for one Write.
constexpr uint32_t kWriteStallMs = 3000;

// The device's own settings, kept to be given back, and the line made raw for our frames.
std::optional<termios> MakeRaw(int fd, const std::optional<LineSettings>& line) {
    termios before{};
    if (tcgetattr(fd, &before) != 0) {
        return std::nullopt;
    }
    termios raw = before;
    cfmakeraw(&raw);
    // CLOCAL ignores the modem control lines, and with both kinds of flow control off, every byte
    // value of a frame goes through, including the XON and XOFF characters.
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~CRTSCTS;
    raw.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero, a read returns at once with what is there, which ReadByte
    // relies on.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    if (line) {
        WriteTerminalLine(fd, *line);
    }
    // The settings from before are returned even when no line settings were given, so the
    // destructor can always put them back.
    return before;
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, std::unique_ptr<SerialLock> lock, std::optional<termios> before,
                    Clock& clock)
        : fd_(fd), lock_(std::move(lock)), before_(before), clock_(clock), latency_(fd) {}

    ~PosixSerialPort() override {
        if (before_) {
            tcsetattr(fd_, TCSANOW, &*before_);
        }
        ioctl(fd_, TIOCNXCL);
        close(fd_);
    }

    void Purge() override { FlushDevice(fd_); }

    void Write(const uint8_t* data, size_t count) override {
        if (lost_ || count == 0) {
            return;
        }
        switch (WriteDevice(fd_, data, count, kWriteStallMs)) {
            case WriteOutcome::LineFault:
                lost_ = true;
                break;
            case WriteOutcome::Stalled:
                // A stalled write throws away what is still queued for output, so the next frame
                // does not wait behind it; the port is not marked lost.
                tcflush(fd_, TCOFLUSH);
                break;
            default:
                break;
        }
    }

    bool ReadByte(uint8_t& byte) override {
        if (lost_) {
            return false;
        }
        const ssize_t taken = read(fd_, &byte, 1);
        if (taken == 1) {
            return true;
        }
        // A zero read or a real error marks the port lost only when the read failed or poll
        // reports a hang-up or error; no data on a live line just returns false.
        if (taken == 0 || (errno != EAGAIN && errno != EINTR)) {
            lost_ = taken < 0 || HungUp();
        }
        return false;
    }

    // A line fault ends the system's wait early; the rest is waited here so that the caller's
    // loop does not spin.
    bool WaitReadable(uint32_t ms) override {
        const uint32_t start = clock_.NowMs();
        if (!lost_) {
            pollfd input{fd_, POLLIN, 0};
            const int ready = poll(&input, 1, static_cast<int>(std::min<uint32_t>(ms, INT_MAX)));
            // A hang-up, an error or an invalid descriptor marks the port lost, even when data is
            // readable too.
            lost_ = ready > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            if (!lost_ && ready > 0 && (input.revents & POLLIN) != 0) {
                return true;
            }
        }
        // Unsigned subtraction keeps working when the clock wraps: a start of 4294967290 and a now
        // of 5 give 11 ms waited.
        const uint32_t waited = clock_.NowMs() - start;
        if (waited < ms) {
            clock_.Sleep(ms - waited);
        }
        return false;
    }

    bool Lost() const override { return lost_; }

private:
    bool HungUp() const {
        pollfd line{fd_, POLLIN, 0};
        return poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR)) != 0;
    }

    int fd_;
    std::unique_ptr<SerialLock> lock_;
    std::optional<termios> before_;
    Clock& clock_;
    LowLatency latency_;
    bool lost_ = false;
};

}  // namespace

OpenedPort PosixSerialPorts::Open(int number, std::string_view settings) {
    const std::string device = DeviceName(number);
    if (device.empty()) {
        return {nullptr, OpenError::NoSuchPort};
    }
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {nullptr, OpenErrorOf(errno)};
    }
    SerialLock::Outcome locked = SerialLock::Outcome::Held;
    std::unique_ptr<SerialLock> lock = SerialLock::Take(device, locked);
    // Refused by either the lock file or TIOCEXCL, the port counts as in use; NoFolder becomes
    // Other, since no lock could be written at all. A lock that was taken is given up here, when
    // its pointer goes out of scope.
    if (!lock || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return {nullptr,
                locked == SerialLock::Outcome::NoFolder ? OpenError::Other : OpenError::InUse};
    }
    // When tcgetattr fails, the port is still handed out, but nothing is restored on destruction.
    const std::optional<termios> before = MakeRaw(fd, ParseLineSettings(settings));
    return {std::make_unique<PosixSerialPort>(fd, std::move(lock), before, clock_),
            OpenError::None};
}

std::string PosixSerialPorts::DeviceName(int number) {
    return ComPortDevice(number);
}

std::unique_ptr<SerialPorts> PortsForAnyThread(Clock& clock) {
    return std::make_unique<PosixSerialPorts>(clock);
}

}  // namespace vm430
