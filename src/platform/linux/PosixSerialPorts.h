#pragma once

#include "Clock.h"
#include "SerialPort.h"

namespace vm430 {

// The machine's serial ports through the system's own calls, for programs without Qt's event
// loop and for any thread: the download library and the command-line tool. A port is opened
// exclusively, with a lock file of the convention that other programs follow (SerialLock.h: a
// port another program holds is never taken, whatever the form of its lock), raw, in low-latency
// mode where the driver has one, and gets its line settings back when it is destroyed.
class PosixSerialPorts final : public SerialPorts {
public:
    explicit PosixSerialPorts(Clock& clock) : clock_(clock) {}

    OpenedPort Open(int number, std::string_view settings) override;
    std::string DeviceName(int number) override;

private:
    Clock& clock_;
};

}  // namespace vm430
