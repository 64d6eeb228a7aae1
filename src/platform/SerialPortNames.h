#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vm430 {

// The COM numbers a scan tries.
inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 16;

// The device that COM port number names on this machine ("/dev/ttyUSB0", "\\.\COM3"), or
// empty when there is none.
std::string ComPortDevice(int number);

// A COM port of the machine: its number, the name that opens it (ComPortDevice) and the device
// behind it as the system names it ("/dev/ttyUSB0", "\Device\Serial0"); both names are empty
// for a number that names no port.
struct ListedPort {
    int number = 0;
    std::string path;
    std::string device;
    bool operator==(const ListedPort&) const = default;
};

// The COM ports to list for the user: on Linux every number from COM1 to COM16, with or without
// a device; on Windows the COM ports the system has, at any number, in numeric order.
std::vector<ListedPort> SystemComPorts();

// The number of a Windows device name "COM3" (either case), or 0 for any other name.
int ComNumberOf(std::string_view name);

// The name by which Windows opens COM port number ("\\.\COM3", "\\.\COM17"), for any number
// from 1 up; empty below 1.
std::string WindowsComDevice(int number);

// What a user does so that ports which refused access will open; the window words it.
enum class AccessRemedy {
    JoinDialoutGroup,   // Linux: the serial devices open for the group dialout
    CloseOtherProgram,  // Windows: a port opens for one program at a time
};
AccessRemedy PortAccessRemedy();

// Whether this user may open a device, told without opening it (an open can stir the line).
enum class DeviceAccess { Missing, Denied, Allowed };
DeviceAccess AccessOf(const std::string& device);

// The serial devices the system writes its console to ("/dev/ttyS0"); they are never given a
// COM number.
std::vector<std::string> ConsoleDevices();

// The machine's serial ports in the order in which COM numbers count them: USB serial adapters
// (ttyUSB), then USB modems (ttyACM), then on-board UARTs (ttyS), each group in numeric order.
// Other kinds of port, and the ports of the system console, are left out: a scan writes to
// every port it finds, and must never write to the console.
std::vector<std::string> OrderSerialPorts(const std::vector<std::string>& names,
                                          const std::vector<std::string>& consoleNames);

}  // namespace vm430
