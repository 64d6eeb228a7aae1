#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vm430 {

// One of the line settings that a settings text asks for.
enum class LineSetting { Speed, Parity, DataBits, StopBits };

// One open serial port, owned exclusively. Every call returns at once except Write, which
// returns when the bytes have gone out, and WaitReadable. Destroying the port gives the device
// back with the settings it had before it was opened.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Drops whatever waits to go out and whatever has come in.
    virtual void Purge() = 0;
    virtual void Write(const uint8_t* data, size_t count) = 0;
    // Takes one byte that has already arrived; false when none waits.
    virtual bool ReadByte(uint8_t& byte) = 0;
    // True as soon as a byte waits, false after ms without one. A line that has hung up or
    // fails reads as "no byte": the call still takes its ms, so a caller's loop never spins.
    virtual bool WaitReadable(uint32_t ms) = 0;
    // True once the line has hung up or failed (an adapter pulled out): nothing will come.
    virtual bool Lost() const { return false; }
    // The line settings asked for at the open that the device did not take.
    virtual std::vector<LineSetting> Refused() const { return {}; }
};

enum class OpenError { None, NoSuchPort, AccessDenied, InUse, Other };

struct OpenedPort {
    std::unique_ptr<SerialPort> port;  // null when the open failed
    OpenError error = OpenError::None;
};

// The machine's serial ports by COM number, any number from 1 (a scan asks COM1 to COM16).
class SerialPorts {
public:
    virtual ~SerialPorts() = default;

    // Opens the port exclusively and applies the line settings text ("115200,n,8,1"). A text
    // that cannot be parsed leaves the line as it was. Once the device is open, a setting it
    // does not take fails nothing: the port comes back open, and Refused() names that setting.
    virtual OpenedPort Open(int number, std::string_view settings) = 0;
    // The device behind a COM number ("/dev/ttyUSB0"), or empty when there is none.
    virtual std::string DeviceName(int number) = 0;
};

class Clock;

// The machine's ports for programs without an event loop: usable from any thread, one port per
// thread at a time.
std::unique_ptr<SerialPorts> PortsForAnyThread(Clock& clock);

// The machine's ports for the window: Qt SerialPort's on Linux (QtSerialPorts); on Windows the
// system's own, as for any thread, so that the window needs no Qt SerialPort there.
std::unique_ptr<SerialPorts> PortsForWindow(Clock& clock);

}  // namespace vm430
