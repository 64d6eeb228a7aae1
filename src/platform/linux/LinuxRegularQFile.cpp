// A pipe or a device opens without O_NONBLOCK only once a writer or the line is there; with it,
// the open returns at once, and a regular file reads the same either way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "RegularQFile.h"

namespace vm430 {

bool OpenRegularFile(QFile& file, const QString& path) {
    const int fd =
        open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

}  // namespace vm430
