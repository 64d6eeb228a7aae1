#include <signal.h>

#include <atomic>

#include "Interrupt.h"

namespace vm430 {

namespace {

std::atomic<bool> interrupted{false};

// Only what a signal handler may do: a lock-free flag, and the default action back for the
// next Ctrl-C.
void OnInterrupt(int) {
    interrupted.store(true);
    signal(SIGINT, SIG_DFL);
}

}  // namespace

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
    return interrupted.load();
}

void RequestInterrupt() {
    interrupted.store(true);
}

}  // namespace vm430
