#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vm430 {

// A file open for reading, byte for byte as stored (no text translation).
class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // Its length in bytes, or nothing when the system cannot tell.
    virtual std::optional<uint64_t> Length() = 0;
    // Reads up to count bytes from the current position: the number read (fewer only at the
    // file's end), or -1 on an error.
    virtual int64_t Read(uint8_t* into, int64_t count) = 0;
};

// The files of the machine.
class Files {
public:
    virtual ~Files() = default;
    // An existing file opened for reading, or null when it cannot be opened.
    virtual std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) = 0;
};

}  // namespace vm430
