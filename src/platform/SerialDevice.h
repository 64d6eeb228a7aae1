#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "LineSettings.h"
#include "SerialPort.h"

namespace vm430 {

// A look at a serial device just before Qt SerialPort opens it: why it cannot be opened, which
// Qt does not tell apart (another program's lock of any form counts), and the line it has now. The
// device stays open while this object lives, so that the device sees no last close (which drops the
// modem lines) before the real open.
class DeviceLook {
public:
    explicit DeviceLook(const std::string& device);
    ~DeviceLook();
    DeviceLook(const DeviceLook&) = delete;
    DeviceLook& operator=(const DeviceLook&) = delete;

    OpenError Error() const { return error_; }
    // Nothing when the line cannot be told.
    const std::optional<LineSettings>& Line() const { return line_; }

private:
    intptr_t handle_ = -1;
    OpenError error_ = OpenError::None;
    std::optional<LineSettings> line_;
};

// The reason an open failed, from the system's error code (errno on Linux).
OpenError OpenErrorOf(int systemError);

// Drops what waits in the system's queues of the port open on handle, in both directions;
// false where the system has no such call outside Qt.
bool FlushDevice(intptr_t handle);

enum class WriteOutcome { Done, Stalled, LineFault, Unsupported };

// Hands all bytes to the system for the port open on handle, waiting while its queue is
// full: Stalled after stallMs without progress, LineFault when the line failed or hung up,
// Unsupported where the system has no such call outside Qt.
WriteOutcome WriteDevice(intptr_t handle, const uint8_t* data, size_t count, uint32_t stallMs);

enum class InputReadiness { Ready, Nothing, Fault, Unknown };

// Waits up to ms for input on the port open on handle: Ready when a byte waits, Fault when the
// line hung up or failed instead, Unknown where the system has no such wait outside Qt.
InputReadiness WaitForInput(intptr_t handle, uint32_t ms);

enum class ReadOutcome { Byte, Nothing, LineFault, Unsupported };

// Takes one byte that has arrived at the port open on handle, without waiting: Nothing when
// none waits, Unsupported where the system has no such call outside Qt.
ReadOutcome ReadDevice(intptr_t handle, uint8_t& byte);

// The driver's low-latency mode for the port open on handle, while this object lives: a USB
// adapter then passes each byte on at once instead of holding it for its latency timer. Best
// effort; many drivers, and pseudo-terminals, have no such mode.
class LowLatency {
public:
    explicit LowLatency(intptr_t handle);
    ~LowLatency();
    LowLatency(const LowLatency&) = delete;
    LowLatency& operator=(const LowLatency&) = delete;

private:
    intptr_t handle_;
    bool changed_ = false;
};

}  // namespace vm430
