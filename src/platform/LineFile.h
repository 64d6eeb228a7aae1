#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vm430 {

// A file that grows by whole lines only, as a service record does: each line goes out in one
// write on a file opened for appending and is on the disk before the call returns. So several
// programs may append to the same file at once without tearing a line, and a crash of the
// program never leaves half of one.
class LineFile {
public:
    virtual ~LineFile() = default;
    // Appends line and a line end; false when the system did not take all of it.
    virtual bool AppendLine(std::string_view line) = 0;
};

// Opens path for appending, creating it when it is missing; null with the system's reason in
// error when it cannot be opened.
std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error);

}  // namespace vm430
