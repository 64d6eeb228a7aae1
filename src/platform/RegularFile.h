#pragma once

#include <memory>
#include <string>

#include "Files.h"

namespace vm430 {

// Why an input file was not opened.
enum class FileRefusal { None, Missing, Unreadable, NotRegular };

// Opens path for reading only when it is a regular file: a named pipe, a device or a folder is
// refused without waiting for a writer or reading a byte. Refused as Missing or Unreadable,
// errno holds the system's reason.
std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path, FileRefusal& refusal);

}  // namespace vm430
