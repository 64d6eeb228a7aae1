#pragma once

namespace vm430::cli {

// What the tool's exit status tells a script.
inline constexpr int kExitDone = 0;           // everything asked for was done
inline constexpr int kExitFailed = 1;         // an operation failed on at least one module
inline constexpr int kExitUsage = 2;          // the command line was refused; no port was touched
inline constexpr int kExitNoModule = 3;       // no module answered, or no port could be used
inline constexpr int kExitInterrupted = 130;  // Ctrl-C: what was under way ended, ports closed

}  // namespace vm430::cli
