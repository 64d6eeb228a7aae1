#pragma once

namespace vm430 {

// Ctrl-C for a program that finishes what is under way before it stops: the first interrupt
// only raises a flag that the program polls; a second one ends the program at once, as usual.
void CatchInterrupt();
bool InterruptRequested();
// Raises the flag as an interrupt would.
void RequestInterrupt();

}  // namespace vm430
