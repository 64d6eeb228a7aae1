/*
 * Opens a path for reading only when the open descriptor is a regular file, and hands back a
 * reader that owns the descriptor, closes it when destroyed and reports the size fstat gave at
 * open. OpenRegularFile tells why it refused through its refusal argument, and sets it to None on
 * success.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "RegularFile.h"

namespace vm430 {

namespace {

class PosixReadableFile final : public ReadableFile {
public:
    PosixReadableFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
    ~PosixReadableFile() override { close(fd_); }
    PosixReadableFile(const PosixReadableFile&) = delete;
    PosixReadableFile& operator=(const PosixReadableFile&) = delete;

    // The size at open: a file that grows or shrinks later is not followed.
    std::optional<uint64_t> Length() override { return length_; }

    // A short read is continued from where it stopped and an interrupted one is retried, so fewer
    // than count bytes come back only at end of file; any other error gives -1 even when some
    // bytes were already copied.
    int64_t Read(uint8_t* into, int64_t count) override {
        int64_t got = 0;
        while (got < count) {
            const ssize_t n = read(fd_, into + got, static_cast<size_t>(count - got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return -1;
            }
            if (n == 0) {
                break;
            }
            got += n;
        }
        return got;
    }

private:
    int fd_;
    uint64_t length_;
};

FileRefusal RefusalOf(int error) {
    // A missing name and a path through something that is not a folder both count as Missing;
    // every other errno is Unreadable.
    return error == ENOENT || error == ENOTDIR ? FileRefusal::Missing : FileRefusal::Unreadable;
}

}  // namespace

// Opened without blocking, so that a pipe without a writer cannot hold the caller; the kind is
// told from the open descriptor, so nothing can be swapped in between.
std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path, FileRefusal& refusal) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        refusal = RefusalOf(errno);
        return nullptr;
    }
    struct stat info {};
    // The descriptor is closed before refusing, so nothing leaks when the path names a folder, a
    // device or a pipe.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        refusal = FileRefusal::NotRegular;
        return nullptr;
    }
    refusal = FileRefusal::None;
    return std::make_unique<PosixReadableFile>(fd, static_cast<uint64_t>(info.st_size));
}

}  // namespace vm430
