#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "LineSettings.h"

namespace vm430 {

// A pseudo-terminal seen from its master side: the far end of a serial line, where the
// simulated module sits. The host opens SlavePath() as it would a serial device.
class PseudoTerminal {
public:
    // A new raw-mode pseudo-terminal, or null when the system cannot give one.
    static std::unique_ptr<PseudoTerminal> Open();
    virtual ~PseudoTerminal() = default;

    virtual const std::string& SlavePath() const = 0;
    // Waits at most timeoutUs for what the host wrote and takes up to size bytes of it.
    // Returns the count taken (0 when nothing came), or -1 once the line is hung up. While
    // no host has the slave open, this is 0 after the wait, never an error.
    virtual int Read(uint8_t* data, size_t size, int64_t timeoutUs) = 0;
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    // The line settings the slave has now: what the host set, or what SetLine gave it. A
    // pseudo-terminal keeps the speed and the stop bits; its bytes always have 8 data bits
    // and no parity, whatever was asked for.
    virtual std::optional<LineSettings> Line() const = 0;
    // Gives the slave line settings of its own, as a host could; false when it cannot.
    virtual bool SetLine(const LineSettings& line) = 0;
    // Cuts the line as an unplugged adapter does: the host's reads fail from now on.
    virtual void HangUp() = 0;
};

}  // namespace vm430
