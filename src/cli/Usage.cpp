/*
 * Writes why a command line was refused as one line on the error stream and returns the usage exit
 * status.
 */
#include "Usage.h"

#include "ExitCode.h"

namespace vm430::cli {

int UsageError(std::ostream& err, const std::string& message) {
    err << "vm430-qa7: " << message << " (vm430-qa7 --help tells more)\n";
    return kExitUsage;
}

}  // namespace vm430::cli
