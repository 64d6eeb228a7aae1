#pragma once

#include <optional>
#include <string_view>

namespace vm430 {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

// How bytes travel on a serial line.
struct LineSettings {
    int baud = 0;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;
    bool operator==(const LineSettings&) const = default;
};

// Reads the settings text "115200,n,8,1": baud, parity letter (n, e, o, m or s, either case),
// data bits (5 to 8), stop bits (1, 1.5 or 2); spaces around a field are allowed. Anything
// else gives nothing.
std::optional<LineSettings> ParseLineSettings(std::string_view text);

}  // namespace vm430
