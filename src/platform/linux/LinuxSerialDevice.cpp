// What opening a serial port on Linux needs beyond Qt SerialPort.
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "SerialDevice.h"
#include "SerialLock.h"
#include "TerminalLine.h"

namespace vm430 {

OpenError OpenErrorOf(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return OpenError::NoSuchPort;
        case EACCES:
        case EPERM:
        case EROFS:
            return OpenError::AccessDenied;
        case EBUSY:
            return OpenError::InUse;
        default:
            return OpenError::Other;
    }
}

DeviceLook::DeviceLook(const std::string& device) {
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = OpenErrorOf(errno);
        return;
    }
    handle_ = fd;
    // Qt SerialPort takes a lock of a form it does not know for a stale one, and one it cannot
    // read for a live one: the lock is judged here, by its process, before Qt sees it.
    if (LiveLockHolder(device)) {
        error_ = OpenError::InUse;
        return;
    }
    RemoveStaleLocks(device);
    line_ = ReadTerminalLine(fd);
}

DeviceLook::~DeviceLook() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
    }
}

bool FlushDevice(intptr_t handle) {
    return tcflush(static_cast<int>(handle), TCIOFLUSH) == 0;
}

WriteOutcome WriteDevice(intptr_t handle, const uint8_t* data, size_t count, uint32_t stallMs) {
    const int fd = static_cast<int>(handle);
    while (count > 0) {
        const ssize_t written = write(fd, data, count);
        if (written > 0) {
            data += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return WriteOutcome::LineFault;
        }
        pollfd output{fd, POLLOUT, 0};
        const int ready = poll(&output, 1, static_cast<int>(std::min<uint32_t>(stallMs, INT_MAX)));
        if (ready < 0 || (output.revents & (POLLERR | POLLHUP)) != 0) {
            return WriteOutcome::LineFault;
        }
        if (ready == 0) {
            return WriteOutcome::Stalled;
        }
    }
    return WriteOutcome::Done;
}

// A hung-up terminal also reports itself readable, and then reads as empty for ever: the
// hang-up must win, or a caller waiting for a byte would spin.
InputReadiness WaitForInput(intptr_t handle, uint32_t ms) {
    pollfd input{static_cast<int>(handle), POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(std::min<uint32_t>(ms, INT_MAX)));
    if (ready < 0) {
        return InputReadiness::Unknown;
    }
    if (ready == 0) {
        return InputReadiness::Nothing;
    }
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return InputReadiness::Fault;
    }
    return InputReadiness::Ready;
}

// The port is open without blocking, and a raw terminal without a minimum count reads 0 bytes
// when none waits; a hang-up shows in the wait above.
ReadOutcome ReadDevice(intptr_t handle, uint8_t& byte) {
    const ssize_t taken = read(static_cast<int>(handle), &byte, 1);
    if (taken == 1) {
        return ReadOutcome::Byte;
    }
    if (taken == 0 || errno == EAGAIN || errno == EINTR) {
        return ReadOutcome::Nothing;
    }
    return ReadOutcome::LineFault;
}

LowLatency::LowLatency(intptr_t handle) : handle_(handle) {
    serial_struct info{};
    const int fd = static_cast<int>(handle_);
    if (ioctl(fd, TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) {
        return;
    }
    info.flags |= ASYNC_LOW_LATENCY;
    changed_ = ioctl(fd, TIOCSSERIAL, &info) == 0;
}

LowLatency::~LowLatency() {
    serial_struct info{};
    const int fd = static_cast<int>(handle_);
    if (changed_ && ioctl(fd, TIOCGSERIAL, &info) == 0) {
        info.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(fd, TIOCSSERIAL, &info);
    }
}

}  // namespace vm430
