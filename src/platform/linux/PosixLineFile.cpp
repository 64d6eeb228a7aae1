#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LineFile.h"

namespace vm430 {

namespace {

LineAppend Fault(LineFault fault, int error) {
    return {fault, std::strerror(error)};
}

class PosixLineFile final : public LineFile {
public:
    // A torn line is looked for once, at the start: while others append, a line of theirs may
    // be seen half-written for a moment.
    explicit PosixLineFile(int fd) : fd_(fd), tornEnd_(EndsMidLine()) {}
    ~PosixLineFile() override { close(fd_); }
    PosixLineFile(const PosixLineFile&) = delete;
    PosixLineFile& operator=(const PosixLineFile&) = delete;

    // O_APPEND puts the whole write at the file's end in one step; a write cut short (a full
    // disk) is taken back out, never finished by a second write that another writer could split.
    LineAppend AppendLine(std::string_view line) override {
        std::string whole = tornEnd_ ? "\n" : "";
        whole.append(line).push_back('\n');
        ssize_t written = -1;
        do {
            written = write(fd_, whole.data(), whole.size());
        } while (written < 0 && errno == EINTR);
        if (written < 0) {
            return Fault(LineFault::NotWritten, errno);
        }
        if (static_cast<size_t>(written) < whole.size()) {
            // A write is only cut short when the disk (or the user's quota) is full.
            TakeBack(static_cast<size_t>(written));
            return Fault(LineFault::NotWritten, ENOSPC);
        }
        tornEnd_ = false;
        return Synced();
    }

private:
    // True when a regular file's last byte is not a line end: a torn line someone left.
    bool EndsMidLine() const {
        struct stat file {};
        char last = '\n';
        return fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
               pread(fd_, &last, 1, file.st_size - 1) == 1 && last != '\n';
    }

    // The part of a line the system took is cut off the end again, so the file holds whole
    // lines only.
    void TakeBack(size_t written) const {
        struct stat file {};
        if (fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) &&
            file.st_size >= static_cast<off_t>(written)) {
            (void)ftruncate(fd_, file.st_size - static_cast<off_t>(written));
        }
    }

    // Pipes, terminals and the null device cannot be synced (EINVAL): what they took is written.
    LineAppend Synced() const {
        if (fsync(fd_) == 0 || errno == EINVAL || errno == EROFS) {
            return {};
        }
        return Fault(LineFault::NotSynced, errno);
    }

    int fd_;
    bool tornEnd_;
};

}  // namespace

// Read access lets a torn last line be seen; a file this user may only write to is still used.
std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error) {
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | kFlags, 0644);
    if (fd < 0 && errno == EACCES) {
        fd = open(path.c_str(), O_WRONLY | kFlags, 0644);
    }
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixLineFile>(fd);
}

}  // namespace vm430
