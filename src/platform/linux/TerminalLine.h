#pragma once

#include <optional>

#include "LineSettings.h"

namespace vm430 {

// The line settings of an open terminal device, through its descriptor. Nothing, or false,
// when the device is no terminal or its speed is not one that termios can name.
std::optional<LineSettings> ReadTerminalLine(int fd);
bool WriteTerminalLine(int fd, const LineSettings& line);

}  // namespace vm430
