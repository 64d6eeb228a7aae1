// Pseudo-terminals on Linux.
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "TerminalLine.h"

namespace vm430 {

namespace {

// A master write waits this long for the host to make room before it gives up.
constexpr int kWriteStallMs = 1000;

// Setting the descriptor to -1 makes a second call, such as the destructor after HangUp, a no-op
// instead of a second close.
void CloseFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Raw mode passes every byte through unchanged, with no echo, no line editing and no translation
// of line ends.
bool MakeRaw(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        return false;
    }
    cfmakeraw(&mode);
    return tcsetattr(fd, TCSANOW, &mode) == 0;
}

timespec FromMicroseconds(int64_t us) {
    // Negative waits become zero; for example, 1,500,000 µs becomes 1 s plus 500,000,000 ns.
    const int64_t clamped = us < 0 ? 0 : us;
    return {static_cast<time_t>(clamped / 1000000), static_cast<long>(clamped % 1000000 * 1000)};
}

class LinuxPseudoTerminal final : public PseudoTerminal {
public:
    LinuxPseudoTerminal(int master, int slave, std::string path)
        : master_(master), slave_(slave), path_(std::move(path)) {}
    ~LinuxPseudoTerminal() override { HangUp(); }

    const std::string& SlavePath() const override { return path_; }

    int Read(uint8_t* data, size_t size, int64_t timeoutUs) override {
        if (master_ < 0) {
            return -1;
        }
        // ppoll takes a timespec, which keeps microsecond timeouts instead of rounding them to
        // poll's milliseconds.
        pollfd input{master_, POLLIN, 0};
        const timespec timeout = FromMicroseconds(timeoutUs);
        const int ready = ppoll(&input, 1, &timeout, nullptr);
        if (ready <= 0) {
            // A timeout or a signal counts as "nothing came", while any other poll failure is
            // reported as -1.
            return ready == 0 || errno == EINTR ? 0 : -1;
        }
        const ssize_t count = read(master_, data, size);
        if (count < 0) {
            // The master is non-blocking, so a read that finds nothing after poll woke is treated
            // as an empty read, not an error.
            return errno == EAGAIN || errno == EINTR ? 0 : -1;
        }
        return static_cast<int>(count);
    }

    bool Write(const uint8_t* data, size_t count) override {
        // Partial writes are continued. Once HangUp has set master_ to -1, the loop stops and the
        // leftover count makes the call fail.
        while (count > 0 && master_ >= 0) {
            const ssize_t written = write(master_, data, count);
            if (written > 0) {
                data += written;
                count -= static_cast<size_t>(written);
            } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else if (!WaitForRoom()) {
                return false;
            }
        }
        return count == 0;
    }

    // The settings are read from the slave descriptor, which is the side whose settings the host
    // changes.
    std::optional<LineSettings> Line() const override { return ReadTerminalLine(slave_); }

    bool SetLine(const LineSettings& line) override { return WriteTerminalLine(slave_, line); }

    // Closing the last master descriptor makes the kernel hang up the slave.
    void HangUp() override {
        CloseFd(master_);
        CloseFd(slave_);
    }

private:
    bool WaitForRoom() {
        pollfd output{master_, POLLOUT, 0};
        // Succeeds only when poll reports POLLOUT within the time limit; a timeout, an error or a
        // hang-up event all fail.
        return poll(&output, 1, kWriteStallMs) > 0 && (output.revents & POLLOUT) != 0;
    }

    int master_;
    // Kept open so that the master never reads a hang-up while no host has the slave open.
    int slave_;
    std::string path_;
};

std::string SlaveName(int master) {
    char name[PATH_MAX];
    // grantpt and unlockpt must succeed before the slave can be opened. An empty name means
    // failure, which Open checks.
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        return {};
    }
    return name;
}

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::Open() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal. O_NONBLOCK
    // keeps reads and writes from waiting beyond the polls above.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) {
        return nullptr;
    }
    std::string path = SlaveName(master);
    // The slave is opened here, before any host opens it, and set to raw mode so that the host
    // starts from a raw line.
    int slave = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0 || !MakeRaw(slave)) {
        // On failure both descriptors are closed, and the -1 guard in CloseFd makes this safe for
        // one that was never opened.
        CloseFd(slave);
        CloseFd(master);
        return nullptr;
    }
    return std::make_unique<LinuxPseudoTerminal>(master, slave, std::move(path));
}

}  // namespace vm430
