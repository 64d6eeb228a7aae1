#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vm430 {

// Why a line did not get into a line file whole.
enum class LineFault {
    None,
    NotWritten,  // the system took none or only part of it (a full disk): none of it is left
    NotSynced,   // written, but the disk would not confirm it (an I/O error): it may be lost
};

// How an append went: the fault and the system's own words for it.
struct LineAppend {
    LineFault fault = LineFault::None;
    std::string cause;

    bool ok() const { return fault == LineFault::None; }
};

// A file that grows by whole lines only, as a service record does: each line goes out in one
// write on a file opened for appending and is on the disk before the call returns. So several
// programs may append to the same file at once without tearing a line, and a crash of the
// program never leaves half of one. A file that cannot be synced at all (a pipe, the null
// device, a terminal) takes lines as written.
class LineFile {
public:
    virtual ~LineFile() = default;
    // Appends line and a line end. A line the system took only in part is taken back out; and
    // should the file end in a torn line when it is opened (a crash, or a program that tore
    // it), the first line starts on a line of its own.
    virtual LineAppend AppendLine(std::string_view line) = 0;
};

// Opens path for appending, creating it when it is missing; null with the system's reason in
// error when it cannot be opened.
std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error);

}  // namespace vm430
