#pragma once

#include "Files.h"

namespace vm430 {

// The machine's files through Qt: regular files only, opened without waiting (RegularQFile.h).
class QtFiles final : public Files {
public:
    std::unique_ptr<ReadableFile> OpenForReading(const QString& path) override;
};

}  // namespace vm430
