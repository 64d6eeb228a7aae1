#pragma once

#include "Clock.h"
#include "SerialPort.h"

namespace vm430 {

// The machine's COM ports through Windows' own calls, for programs without Qt's event loop and
// for any thread: the download library and the command-line tool. A port is opened exclusively,
// set raw through its DCB, and gets its DCB and time-outs back when it is destroyed.
class WinSerialPorts final : public SerialPorts {
public:
    explicit WinSerialPorts(Clock& clock) : clock_(clock) {}

    OpenedPort Open(int number, std::string_view settings) override;
    std::string DeviceName(int number) override;

private:
    Clock& clock_;
};

}  // namespace vm430
