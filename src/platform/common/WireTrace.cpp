/*
 * Writes a text trace of serial traffic, one timestamped line per frame or note. The lines go to
 * the file named by VM430_TRACE, to stderr when it is "-", or nowhere when it is unset or cannot
 * be opened. Process keeps one WireTrace per writer name for the life of the process, and each
 * opens the target itself. Frame and Note build the line, and Write stamps it with the
 * milliseconds since kStart and puts it out under the trace's mutex.
 */
#include "WireTrace.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>

namespace vm430 {

namespace {

// The programs' start, as near as a library loaded with them can tell: every copy of this
// code sets it when it is loaded, so a program and the libraries it loads agree to the
// millisecond.
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();

constexpr size_t kBufferBytes = 16384;

// owned is set only for a file opened here, so the destructor never closes stderr.
std::FILE* OpenTraceFile(bool& owned) {
    owned = false;
    const char* target = std::getenv("VM430_TRACE");
    if (target == nullptr || *target == '\0') {
        return nullptr;
    }
    if (std::string_view(target) == "-") {
        return stderr;
    }
    std::FILE* file = std::fopen(target, "a");
    if (file != nullptr) {
        owned = true;
        // A line goes out in one write, whole, even when other programs append to the file.
        std::setvbuf(file, nullptr, _IOFBF, kBufferBytes);
    }
    return file;
}

void AppendHex(std::string& line, uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    line += ' ';
    line += kDigits[byte >> 4];
    line += kDigits[byte & 0x0F];
}

}  // namespace

WireTrace& WireTrace::Process(std::string_view writer) {
    static std::mutex made;
    // std::less<> lets find take the string_view without building a string, and the unique_ptr
    // keeps each returned reference valid as the map grows.
    static std::map<std::string, std::unique_ptr<WireTrace>, std::less<>> traces;
    const std::lock_guard lock(made);
    auto found = traces.find(writer);
    if (found == traces.end()) {
        bool owned = false;
        std::FILE* file = OpenTraceFile(owned);
        auto trace = std::make_unique<WireTrace>(file, writer);
        trace->ownsFile_ = owned;
        found = traces.emplace(std::string(writer), std::move(trace)).first;
    }
    return *found->second;
}

WireTrace::WireTrace(std::FILE* out, std::string_view writer) : out_(out), writer_(writer) {}

WireTrace::~WireTrace() {
    if (ownsFile_) {
        std::fclose(out_);
    }
}

void WireTrace::Frame(std::string_view port, Direction direction, std::span<const uint8_t> bytes,
                      std::string_view what, HiddenBytes hidden) {
    std::string line;
    line.reserve(64 + bytes.size() * 3 + what.size());
    line += writer_;
    line += ' ';
    line += port;
    line += direction == Direction::ToModule ? " ->" : " <-";
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Bytes whose index falls in [from, to) print as "**": with from 2 and to 4, five bytes
        // show as " 01 02 ** ** 05".
        if (i >= hidden.from && i < hidden.to) {
            line += " **";
        } else {
            AppendHex(line, bytes[i]);
        }
    }
    line += "  ";
    line += what;
    Write(line);
}

void WireTrace::Note(std::string_view port, std::string_view text) {
    std::string line = writer_ + ' ' + std::string(port) + " :: " + std::string(text);
    Write(line);
}

void WireTrace::Write(const std::string& line) {
    if (out_ == nullptr) {
        return;
    }
    const auto elapsed = std::chrono::steady_clock::now() - kStart;
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    const std::lock_guard lock(mutex_);
    // A line reads like "    1234.567 writer COM3 -> 01 02  what" and is flushed, so it is out
    // before the call returns.
    std::fprintf(out_, "%12.3f %s\n", ms, line.c_str());
    std::fflush(out_);
}

std::string TracePortName(int number) {
    return "COM" + std::to_string(number);
}

}  // namespace vm430
