#include <windows.h>

#include "QtFiles.h"
#include "RegularFile.h"

namespace vm430 {

// Only a file on a disk: a pipe or a device is refused before it is opened for reading.
std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path, FileRefusal& refusal) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        refusal = FileRefusal::Missing;
        return nullptr;
    }
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        refusal = FileRefusal::NotRegular;
        return nullptr;
    }
    std::unique_ptr<ReadableFile> file = QtFiles().OpenForReading(QString::fromStdString(path));
    refusal = file ? FileRefusal::None : FileRefusal::Unreadable;
    return file;
}

}  // namespace vm430
