#pragma once

#include "Files.h"

namespace vm430 {

// The machine's files: regular files only, opened without waiting (RegularFile.h).
class MachineFiles final : public Files {
public:
    std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;
};

}  // namespace vm430
