#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "FrameNames.h"

namespace vm430 {

// One line per frame on a serial line, for diagnosis in the field: the time since the program
// started in milliseconds, who wrote it, the port, the direction, the bytes in hex and what
// the frame is. Off unless the environment variable VM430_TRACE names a file (appended to) or
// is "-" (standard error); while off, asking On() is all it costs.
class WireTrace {
public:
    enum class Direction { ToModule, FromModule };

    // The trace of this program, as VM430_TRACE says; writer names it in each line.
    static WireTrace& Process(std::string_view writer);

    // A trace into a file already open (tests), or off (null).
    WireTrace(std::FILE* out, std::string_view writer);
    ~WireTrace();
    WireTrace(const WireTrace&) = delete;
    WireTrace& operator=(const WireTrace&) = delete;

    bool On() const { return out_ != nullptr; }
    // Call only when On(): the caller builds what it names only then. The hidden bytes are
    // written as "**": key material never reaches the trace.
    void Frame(std::string_view port, Direction direction, std::span<const uint8_t> bytes,
               std::string_view what, HiddenBytes hidden = {});
    // A line of its own, for what is not a frame (a line setting that failed, a port lost).
    void Note(std::string_view port, std::string_view text);

private:
    void Write(const std::string& line);

    std::FILE* out_;
    bool ownsFile_ = false;
    std::string writer_;
    std::mutex mutex_;
};

// The COM number as the trace names a port: "COM3".
std::string TracePortName(int number);

}  // namespace vm430
