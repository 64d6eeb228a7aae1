#include <windows.h>

#include <atomic>

#include "Interrupt.h"

namespace vm430 {

namespace {

std::atomic<bool> interrupted{false};

// The system ends the program as soon as the handler of a closed console returns; this long it
// lets the program close its ports and write its record.
constexpr DWORD kCloseGraceMs = 4500;

bool IsStopRequest(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

// The first stop request is ours; the next goes to the system's handler, which ends the program.
BOOL WINAPI OnControl(DWORD event) {
    if (!IsStopRequest(event) || interrupted.exchange(true)) {
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT) {
        Sleep(kCloseGraceMs);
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
