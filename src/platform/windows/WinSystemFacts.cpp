// On Windows a COM port opens for one program at a time and for every user, and there is no
// modem manager or serial console to find.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "SystemFacts.h"

namespace vm430 {

bool StandardOutputIsTerminal() {
    return _isatty(_fileno(stdout)) != 0;
}

GroupMembership MembershipOf(std::string_view) {
    return {};
}

bool IsAdministrator() {
    return false;
}

std::string UserName() {
    char name[256];
    DWORD size = sizeof name;
    return GetUserNameA(name, &size) ? std::string(name) : std::string();
}

std::optional<ProcessHolder> LockFileHolder(const std::string&) {
    return std::nullopt;
}

std::optional<ProcessHolder> OpenFileHolder(const std::string&) {
    return std::nullopt;
}

std::optional<ProcessHolder> RunningProcess(std::string_view) {
    return std::nullopt;
}

}  // namespace vm430
