/*
 * Opens files for reading through OpenRegularFile and ignores the refusal value passed to it.
 */
#include "MachineFiles.h"

#include "RegularFile.h"

namespace vm430 {

std::unique_ptr<ReadableFile> MachineFiles::OpenForReading(const std::string& path) {
    FileRefusal refusal = FileRefusal::None;
    return OpenRegularFile(path, refusal);
}

}  // namespace vm430
