// Opening a pipe or a device on Windows does not wait for a writer; reading it would. Its kind
// is told from the open file before anything is read.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "RegularQFile.h"

namespace vm430 {

bool OpenRegularFile(QFile& file, const QString& path) {
    const int fd = _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                          _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        return false;
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return false;
    }
    return file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
}

}  // namespace vm430
