/*
 * Opens a path for reading only as a regular file, passing the path in the system's own file-name
 * encoding.
 */
#include "QtFiles.h"

#include <QFile>

#include "RegularFile.h"

namespace vm430 {

std::unique_ptr<ReadableFile> QtFiles::OpenForReading(const QString& path) {
    FileRefusal refusal = FileRefusal::None;
    return OpenRegularFile(QFile::encodeName(path).toStdString(), refusal);
}

}  // namespace vm430
