#include "Record.h"

#include <QDateTime>
#include <array>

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
    line["time"] = time;
    line["tool_version"] = toolVersion;
    for (const char* field : kRecordedFields) {
        if (const auto value = result.find(field); value != result.end()) {
            line[field] = *value;
        }
    }
    return line;
}

std::string UtcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

Record::Record(std::unique_ptr<LineFile> file, std::string toolVersion)
    : file_(std::move(file)), toolVersion_(std::move(toolVersion)) {}

bool Record::Append(const Event& result) {
    const std::string line = JsonLine(RecordLine(result, UtcNow(), toolVersion_));
    const std::lock_guard lock(mutex_);
    return file_->AppendLine(line);
}

}  // namespace vm430::cli
