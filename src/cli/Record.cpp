/*
 * Turns a module's result event into a service record line stamped with UTC time and the tool
 * version. It appends that line to a shared line file under a mutex, so concurrent jobs each write
 * whole lines.
 */
#include "Record.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace vm430::cli {

namespace {

// In the order a record shows them; a field that does not apply is left out.
constexpr std::array<const char*, 15> kRecordedFields = {"op",
                                                         "port",
                                                         "sn",
                                                         "version",
                                                         "version_before",
                                                         "version_after",
                                                         "image_sha256",
                                                         "exciter",
                                                         "exciter_before",
                                                         "exciter_after",
                                                         "attempts",
                                                         "duration_ms",
                                                         "ok",
                                                         "error",
                                                         "message"};

}  // namespace

Event RecordLine(const Event& result, std::string_view time, std::string_view toolVersion) {
    Event line;
    // The time and tool_version come from the caller, not from the result.
    line["time"] = time;
    line["tool_version"] = toolVersion;
    // Only listed fields that the result has are copied; others, such as no_module or resumed, are
    // dropped.
    for (const char* field : kRecordedFields) {
        if (const auto value = result.find(field); value != result.end()) {
            line[field] = *value;
        }
    }
    return line;
}

std::string UtcNow() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char text[32];
    // Builds the seconds-resolution text ending in "Z" first; the milliseconds are then inserted
    // just before that "Z", so seconds 58 and 123 ms give "...:58.123Z".
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), static_cast<long long>(time.seconds().count()));
    std::string utc(text);
    char ms[8];
    // subseconds counts milliseconds here, 0 to 999, hence three zero-padded digits.
    std::snprintf(ms, sizeof ms, ".%03lld", static_cast<long long>(time.subseconds().count()));
    return utc.insert(utc.size() - 1, ms);
}

Record::Record(std::unique_ptr<LineFile> file, std::string toolVersion)
    : file_(std::move(file)), toolVersion_(std::move(toolVersion)) {}

bool Record::Append(const Event& result) {
    // The time and the JSON text are made before the lock, so only the file write is serialized
    // between threads.
    const std::string line = JsonLine(RecordLine(result, UtcNow(), toolVersion_));
    const std::lock_guard lock(mutex_);
    return file_->AppendLine(line);
}

}  // namespace vm430::cli
