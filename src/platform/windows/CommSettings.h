#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "LineSettings.h"
#include "SerialPort.h"

namespace vm430 {

// The decisions of the Windows serial port that need no device, apart so that a test can check
// them: the time-outs of each kind of read, the line in a DCB and back, and what an error means.

// A read of one byte that returns as soon as it has it, or after ms without one. A wait of 0 ms
// looks only: a total time-out of 0 would mean "wait for ever".
COMMTIMEOUTS WaitTimeouts(uint32_t ms, int baud);
// A read that takes what has already arrived and never waits.
COMMTIMEOUTS PollTimeouts(int baud);
// A write gives up after this long plus the time its bytes take on the line.
inline constexpr DWORD kWriteStallMs = 3000;

// The device's DCB made ready for our frames: binary, no flow control, no character
// replacement, errors not aborting reads. The line itself is left as it was.
DCB RawDcb(const DCB& device);
// The DCB with one line setting changed to the wanted one.
DCB WithSetting(const DCB& dcb, LineSetting setting, const LineSettings& wanted);
// The line a DCB describes.
LineSettings LineOf(const DCB& dcb);

// What a device took of the wanted line. SetCommState takes a whole DCB or nothing, so each
// setting that differs is offered alone (take), and one the device refuses leaves the others in
// force and is named.
struct TakenLine {
    DCB dcb;
    std::vector<LineSetting> refused;
};
TakenLine TakeLine(const DCB& current, const LineSettings& wanted,
                   const std::function<bool(const DCB&)>& take);

// The reason an open of a COM port failed, from GetLastError(): a port another program holds is
// refused with a sharing violation, or on older drivers with access denied.
OpenError OpenErrorOfWindows(DWORD error);
// True when a failed read, write or purge on an open port means the device is gone (an adapter
// pulled out, its driver stopped).
bool MeansPortLost(DWORD error);

}  // namespace vm430
