#pragma once

#include <ostream>
#include <string>

namespace vm430::cli {

// Says why a command line was refused, in one line on err, and gives the exit status for it (2).
int UsageError(std::ostream& err, const std::string& message);

}  // namespace vm430::cli
