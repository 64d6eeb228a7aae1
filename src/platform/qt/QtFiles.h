#pragma once

#include "Files.h"

namespace vm430 {

// The machine's files for the window: regular files only, opened without waiting
// (RegularFile.h).
class QtFiles final : public Files {
public:
    std::unique_ptr<ReadableFile> OpenForReading(const QString& path) override;
};

}  // namespace vm430
