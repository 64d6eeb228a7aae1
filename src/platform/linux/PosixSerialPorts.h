#pragma once

#include "Clock.h"
#include "SerialPort.h"

namespace vm430 {

// The machine's serial ports through the system's own calls, for programs without Qt's event
// loop and for any thread: the download library and the command-line tool. A port is opened
// exclusively, with the same lock file that Qt SerialPort takes (so neither opens a port the
// other holds), raw, in low-latency mode where the driver has one, and gets its line settings
// back when it is destroyed.
class PosixSerialPorts final : public SerialPorts {
public:
    explicit PosixSerialPorts(Clock& clock) : clock_(clock) {}

    OpenedPort Open(int number, std::string_view settings) override;
    std::string DeviceName(int number) override;

private:
    Clock& clock_;
};

}  // namespace vm430
