#pragma once

namespace vm430 {

// Ctrl-C, and every other way a program is asked to stop, for a program that finishes what is
// under way before it stops: the first request only raises a flag that the program polls; a
// second one ends the program at once, as usual. On Linux that is SIGINT, SIGTERM (a service
// stop, timeout) and SIGHUP (the terminal closed); SIGPIPE (the reader of standard output went
// away) raises the flag too but never ends the program, whose writes then fail harmlessly. On
// Windows it is Ctrl+C, Ctrl+Break and the console window closed.
void CatchInterrupt();
bool InterruptRequested();
// Raises the flag as an interrupt would.
void RequestInterrupt();

}  // namespace vm430
