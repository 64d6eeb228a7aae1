#pragma once

#include "Clock.h"
#include "SerialPort.h"

namespace vm430 {

// The machine's serial ports through Qt SerialPort. A port is opened exclusively (Qt's lock
// file and the terminal's exclusive mode), in low-latency mode where the driver has one, and
// gives the device back with its own settings when it is destroyed. A port whose line hangs
// up closes its device at once but stays usable as an object that receives nothing.
class QtSerialPorts final : public SerialPorts {
public:
    explicit QtSerialPorts(Clock& clock) : clock_(clock) {}

    OpenedPort Open(int number, std::string_view settings) override;
    std::string DeviceName(int number) override;

private:
    Clock& clock_;
};

}  // namespace vm430
