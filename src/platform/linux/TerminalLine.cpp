/*
 * Translates between a terminal's termios fields and LineSettings: speeds and data sizes through
 * two tables, and parity through flag combinations. ReadTerminalLine gives nothing when the output
 * speed is not in the table. WriteTerminalLine refuses a baud or size that is not in the table. It
 * changes only the size, parity, stop-bit and speed fields, so other flags set on the line before
 * stay as they are.
 */
#include "TerminalLine.h"

#include <termios.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vm430 {

namespace {

// Only these rates can be named: a baud such as 14400 has no entry, so WriteTerminalLine refuses
// it.
constexpr std::array<std::pair<speed_t, int>, 30> kSpeeds = {{
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
    {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
    {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
    {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000},
    {B3500000, 3500000}, {B4000000, 4000000},
}};

constexpr std::array<std::pair<tcflag_t, int>, 4> kSizes = {{
    {CS5, 5},
    {CS6, 6},
    {CS7, 7},
    {CS8, 8},
}};

std::optional<int> BaudOf(speed_t speed) {
    const auto found = std::ranges::find(kSpeeds, speed, &std::pair<speed_t, int>::first);
    return found == kSpeeds.end() ? std::nullopt : std::optional<int>(found->second);
}

std::optional<speed_t> SpeedOf(int baud) {
    const auto found = std::ranges::find(kSpeeds, baud, &std::pair<speed_t, int>::second);
    return found == kSpeeds.end() ? std::nullopt : std::optional<speed_t>(found->first);
}

// CMSPAR turns the parity bit into a fixed one: with PARODD it is Mark, without it Space, so
// PARENB|CMSPAR|PARODD reads as Mark.
Parity ParityOf(tcflag_t flags) {
    if ((flags & PARENB) == 0) {
        return Parity::None;
    }
    const bool odd = (flags & PARODD) != 0;
    if ((flags & CMSPAR) != 0) {
        return odd ? Parity::Mark : Parity::Space;
    }
    return odd ? Parity::Odd : Parity::Even;
}

tcflag_t ParityFlags(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 0;
        case Parity::Even:
            return PARENB;
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Mark:
            return PARENB | CMSPAR | PARODD;
        case Parity::Space:
            return PARENB | CMSPAR;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

}  // namespace

std::optional<LineSettings> ReadTerminalLine(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) {
        return std::nullopt;
    }
    // The output speed stands for the line; the input speed is not consulted.
    const std::optional<int> baud = BaudOf(cfgetospeed(&mode));
    if (!baud) {
        return std::nullopt;
    }
    // The CSIZE mask always leaves one of CS5 to CS8, so this search never reaches the end of the
    // table.
    const auto size =
        std::ranges::find(kSizes, mode.c_cflag & CSIZE, &std::pair<tcflag_t, int>::first);
    const StopBits stopBits = (mode.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
    return LineSettings{*baud, ParityOf(mode.c_cflag), size->second, stopBits};
}

bool WriteTerminalLine(int fd, const LineSettings& line) {
    termios mode{};
    const std::optional<speed_t> speed = SpeedOf(line.baud);
    const auto size = std::ranges::find(kSizes, line.dataBits, &std::pair<tcflag_t, int>::second);
    if (!speed || size == kSizes.end() || tcgetattr(fd, &mode) != 0) {
        return false;
    }
    // The old bits are cleared first so they cannot mix with the new ones: going from Odd to Even,
    // PARODD must go.
    mode.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    mode.c_cflag |= size->first | ParityFlags(line.parity);
    // Any value other than One gives two stop bits.
    if (line.stopBits != StopBits::One) {
        mode.c_cflag |= CSTOPB;
    }
    // cfsetspeed sets both the input and the output speed.
    return cfsetspeed(&mode, *speed) == 0 && tcsetattr(fd, TCSANOW, &mode) == 0;
}

}  // namespace vm430
