#include <windows.h>

#include <atomic>

#include "Interrupt.h"

namespace vm430 {

namespace {

std::atomic<bool> interrupted{false};

// The first Ctrl-C is ours; the next goes to the system's handler, which ends the program.
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT || interrupted.exchange(true)) {
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void CatchInterrupt() {
    SetConsoleCtrlHandler(OnControl, TRUE);
}

bool InterruptRequested() {
    return interrupted.load();
}

void RequestInterrupt() {
    interrupted.store(true);
}

}  // namespace vm430
