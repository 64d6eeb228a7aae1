#pragma once

#include <QFile>
#include <QString>

namespace vm430 {

// Opens path into file for reading only when it is a regular file, and never waits for it: a
// named pipe without a writer, a device or a folder is refused at once. The kind is told from
// the file as opened, so nothing can be put in its place in between. False when refused or not
// opened.
bool OpenRegularFile(QFile& file, const QString& path);

}  // namespace vm430
