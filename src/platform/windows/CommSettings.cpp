/*
 * Translates between the program's line settings and the DCB and COMMTIMEOUTS structures of a
 * Windows serial port, and says what Windows error codes mean, all without a device. Both kinds of
 * read time-outs also carry write time-outs scaled to the baud rate. RawDcb prepares the device's
 * own DCB. TakeLine then offers each differing setting alone through the caller's take function,
 * each built on the DCB last accepted. An error code is read one way when opening
 * (OpenErrorOfWindows) and another once the port is open (MeansPortLost).
 */
#include "CommSettings.h"

#include <array>

namespace vm430 {

namespace {

// Start, data, parity and stop bits: never more than 12 bits on the line for one byte.
constexpr uint32_t kBitsPerByteAtMost = 12;

// Milliseconds one byte can take on the line, rounded up and never 0; a speed of 0 or below gives
// 1.
DWORD MsPerByte(int baud) {
    if (baud <= 0) {
        return 1;
    }
    // At 9600 baud 12000 / 9600 = 1, plus 1 gives 2 ms; at 115200 the division gives 0, so 1 ms.
    return static_cast<DWORD>(kBitsPerByteAtMost * 1000 / static_cast<uint32_t>(baud) + 1);
}

BYTE ParityOf(Parity parity) {
    switch (parity) {
        case Parity::Even:
            return EVENPARITY;
        case Parity::Odd:
            return ODDPARITY;
        case Parity::Mark:
            return MARKPARITY;
        case Parity::Space:
            return SPACEPARITY;
        case Parity::None:
            break;
    }
    return NOPARITY;
}

Parity ParityFrom(BYTE parity) {
    switch (parity) {
        case EVENPARITY:
            return Parity::Even;
        case ODDPARITY:
            return Parity::Odd;
        case MARKPARITY:
            return Parity::Mark;
        case SPACEPARITY:
            return Parity::Space;
        // Any code outside the four known parities reads as no parity.
        default:
            return Parity::None;
    }
}

BYTE StopBitsOf(StopBits stopBits) {
    switch (stopBits) {
        case StopBits::OneAndHalf:
            return ONE5STOPBITS;
        case StopBits::Two:
            return TWOSTOPBITS;
        case StopBits::One:
            break;
    }
    return ONESTOPBIT;
}

StopBits StopBitsFrom(BYTE stopBits) {
    switch (stopBits) {
        case ONE5STOPBITS:
            return StopBits::OneAndHalf;
        case TWOSTOPBITS:
            return StopBits::Two;
        // Any other code, ONESTOPBIT included, reads as one stop bit.
        default:
            return StopBits::One;
    }
}

// The order in which TakeLine offers settings: speed first, stop bits last.
constexpr std::array kLineSettings = {LineSetting::Speed, LineSetting::Parity,
                                      LineSetting::DataBits, LineSetting::StopBits};

bool Differs(const LineSettings& wanted, const LineSettings& current, LineSetting setting) {
    switch (setting) {
        case LineSetting::Speed:
            return wanted.baud != current.baud;
        case LineSetting::Parity:
            return wanted.parity != current.parity;
        case LineSetting::DataBits:
            return wanted.dataBits != current.dataBits;
        case LineSetting::StopBits:
            return wanted.stopBits != current.stopBits;
    }
    // Reached only for a value outside the four settings, which is then never offered.
    return false;
}

// Windows allows a write the multiplier times its byte count plus the constant: 100 bytes at 9600
// baud may take 2 × 100 + 3000 = 3200 ms.
COMMTIMEOUTS WithWriteTimeouts(COMMTIMEOUTS timeouts, int baud) {
    timeouts.WriteTotalTimeoutMultiplier = MsPerByte(baud);
    timeouts.WriteTotalTimeoutConstant = kWriteStallMs;
    return timeouts;
}

}  // namespace

COMMTIMEOUTS WaitTimeouts(uint32_t ms, int baud) {
    if (ms == 0) {
        return PollTimeouts(baud);
    }
    // All read fields but the total constant stay 0, so only that total bounds the read.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = ms;
    return WithWriteTimeouts(timeouts, baud);
}

COMMTIMEOUTS PollTimeouts(int baud) {
    COMMTIMEOUTS timeouts{};
    // A MAXDWORD interval with zero read totals makes ReadFile return at once with what is already
    // buffered, even nothing.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return WithWriteTimeouts(timeouts, baud);
}

DCB RawDcb(const DCB& device) {
    DCB dcb = device;
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = TRUE;
    // Parity checking follows the parity the line already has, so a line without parity checks
    // none.
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // DTR and RTS are raised while the port is open and left there, not used for handshaking.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A line error then does not halt later reads and writes until it is cleared.
    dcb.fAbortOnError = FALSE;
    return dcb;
}

DCB WithSetting(const DCB& dcb, LineSetting setting, const LineSettings& wanted) {
    DCB changed = dcb;
    switch (setting) {
        case LineSetting::Speed:
            changed.BaudRate = static_cast<DWORD>(wanted.baud);
            break;
        case LineSetting::Parity:
            changed.Parity = ParityOf(wanted.parity);
            // Kept in step with Parity, as RawDcb does.
            changed.fParity = changed.Parity != NOPARITY;
            break;
        case LineSetting::DataBits:
            changed.ByteSize = static_cast<BYTE>(wanted.dataBits);
            break;
        case LineSetting::StopBits:
            changed.StopBits = StopBitsOf(wanted.stopBits);
            break;
    }
    return changed;
}

LineSettings LineOf(const DCB& dcb) {
    return {.baud = static_cast<int>(dcb.BaudRate),
            .parity = ParityFrom(dcb.Parity),
            .dataBits = dcb.ByteSize,
            .stopBits = StopBitsFrom(dcb.StopBits)};
}

TakenLine TakeLine(const DCB& current, const LineSettings& wanted,
                   const std::function<bool(const DCB&)>& take) {
    TakenLine line{current, {}};
    for (const LineSetting setting : kLineSettings) {
        // Compared with the DCB as accepted so far, so a setting already in force is skipped; when
        // nothing differs, take is never called.
        if (!Differs(wanted, LineOf(line.dcb), setting)) {
            continue;
        }
        const DCB changed = WithSetting(line.dcb, setting, wanted);
        // Current 19200 N, wanted 9600 E: speed is offered as 9600 N; if refused, Speed is named
        // and parity is then offered as 19200 E.
        if (take(changed)) {
            line.dcb = changed;
        } else {
            line.refused.push_back(setting);
        }
    }
    return line;
}

OpenError OpenErrorOfWindows(DWORD error) {
    switch (error) {
        // Success maps to None, so GetLastError() can be passed in without checking it first.
        case ERROR_SUCCESS:
            return OpenError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_NOT_CONNECTED:
            return OpenError::NoSuchPort;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return OpenError::InUse;
        // Any code not listed is an unexplained failure, neither a missing nor a busy port.
        default:
            return OpenError::Other;
    }
}

bool MeansPortLost(DWORD error) {
    switch (error) {
        case ERROR_BAD_COMMAND:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_DEVICE_NOT_CONNECTED:
        // Once a port is open, access denied and file not found here mean the device is gone,
        // though on open they mean in use and no such port.
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_BROKEN_PIPE:
        case ERROR_NOT_READY:
        case ERROR_IO_DEVICE:
            return true;
        default:
            return false;
    }
}

}  // namespace vm430
