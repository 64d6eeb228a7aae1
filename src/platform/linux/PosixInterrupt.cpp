#include <signal.h>

#include <array>
#include <atomic>

#include "Interrupt.h"

namespace vm430 {

namespace {

std::atomic<bool> interrupted{false};

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Only what a signal handler may do: a lock-free flag, and the default action back for the
// next stop signal of any kind.
void OnStop(int) {
    interrupted.store(true);
    for (const int stop : kStopSignals) {
        signal(stop, SIG_DFL);
    }
}

// A reader that went away stops the run but must never kill it: the results still go into the
// record, and the ports are still closed.
void OnBrokenPipe(int) {
    interrupted.store(true);
}

void Catch(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

}  // namespace

void CatchInterrupt() {
    for (const int stop : kStopSignals) {
        Catch(stop, OnStop);
    }
    Catch(SIGPIPE, OnBrokenPipe);
}

bool InterruptRequested() {
    return interrupted.load();
}

void RequestInterrupt() {
    interrupted.store(true);
}

}  // namespace vm430
