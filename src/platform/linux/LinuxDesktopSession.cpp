// The desktop session on Linux: X11 or Wayland, and the runtime folder Qt expects.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "DesktopSession.h"
#include "PortFolder.h"

namespace vm430 {

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGTERM, SIGINT, SIGHUP};
std::array<struct sigaction, kStopSignals.size()> savedActions{};
// The folder to remove when a signal ends the process; rmdir is safe in a signal handler.
char runtimeToRemove[4096] = {};

void RemoveRuntimeAndStop(int signal) {
    rmdir(runtimeToRemove);
    raise(signal);  // the action was reset to the default: the process ends as it would have
}

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool HasGraphicalSession() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

PrivateRuntimeFolder::PrivateRuntimeFolder() {
    if (IsSet("XDG_RUNTIME_DIR")) {
        return;
    }
    std::error_code error;
    std::string name =
        (std::filesystem::temp_directory_path(error) / "vm430-qa7-tools-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700, as Qt wants a runtime folder to be.
    if (error || name.size() >= sizeof runtimeToRemove || mkdtemp(name.data()) == nullptr) {
        return;
    }
    path_ = name;
    // Said first, so that no moment sees the new XDG_RUNTIME_DIR as the session's own.
    setenv(kPrivateRuntimeVariable, path_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    // A stop by a signal (kill, the end of the session) takes the folder along too.
    std::strcpy(runtimeToRemove, path_.c_str());
    struct sigaction remove {};
    remove.sa_handler = RemoveRuntimeAndStop;
    remove.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &remove, &savedActions[i]);
    }
}

PrivateRuntimeFolder::~PrivateRuntimeFolder() {
    if (path_.empty()) {
        return;
    }
    for (size_t i = 0; i < kStopSignals.size(); ++i) {
        sigaction(kStopSignals[i], &savedActions[i], nullptr);
    }
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv(kPrivateRuntimeVariable);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace vm430
