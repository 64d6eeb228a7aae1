#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vm430 {

// Whether standard output is a terminal, where a person watches (rather than a pipe or a file).
bool StandardOutputIsTerminal();
// How many columns the terminal on standard output shows now, or 0 when it is not a terminal
// or will not say.
int StandardOutputColumns();

// This user and a group of the system, such as the one that may open serial devices.
struct GroupMembership {
    bool groupExists = false;
    bool active = false;  // this process has the group's rights now
    bool listed = false;  // the user is a member in the system's group list (maybe since the login)
};
GroupMembership MembershipOf(std::string_view group);
// The system's administrator, whom device permissions do not stop.
bool IsAdministrator();
// The name this user logs in with, or empty.
std::string UserName();

// A running program that holds something.
struct ProcessHolder {
    long pid = 0;
    std::string name;  // empty when the system would not say
};
// The program whose lock file says it holds a serial device (Qt SerialPort and the programs
// that follow the serial-lock convention leave one).
std::optional<ProcessHolder> LockFileHolder(const std::string& device);
// Another process with the device among its open files; only processes this user may look
// into are seen.
std::optional<ProcessHolder> OpenFileHolder(const std::string& device);
// A running process by its program name ("ModemManager").
std::optional<ProcessHolder> RunningProcess(std::string_view name);

}  // namespace vm430
