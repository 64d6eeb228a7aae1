#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Event.h"
#include "LineFile.h"

namespace vm430::cli {

// The service record's line for one module's result: when, which tool, and the result's own
// fields that a record keeps (not the user data a module holds).
Event RecordLine(const Event& result, std::string_view time, std::string_view toolVersion);

// The time now in UTC, ISO 8601 with milliseconds: "2026-12-13T06:04:58.123Z".
std::string UtcNow();

// The record file: a line per module and operation, each line whole and on the disk before the
// next; several runs may append to one file at once.
class Record {
public:
    Record(std::unique_ptr<LineFile> file, std::string toolVersion);
    // Whether the line is in the file, and why not.
    LineAppend Append(const Event& result);
    // True once a line could not be kept.
    bool Lost() const { return lost_.load(); }

private:
    std::unique_ptr<LineFile> file_;
    std::string toolVersion_;
    std::mutex mutex_;
    std::atomic<bool> lost_{false};
};

}  // namespace vm430::cli
