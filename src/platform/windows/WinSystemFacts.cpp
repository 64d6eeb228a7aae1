// On Windows a COM port opens for one program at a time and for every user, and there is no
// modem manager or serial console to find.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iterator>

#include "SystemFacts.h"
#include "WideText.h"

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
    wchar_t name[257];
    DWORD size = static_cast<DWORD>(std::size(name));
    return GetUserNameW(name, &size) ? Utf8FromWide(name) : std::string();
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
