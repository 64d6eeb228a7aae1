#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LineFile.h"

namespace vm430 {

namespace {

class PosixLineFile final : public LineFile {
public:
    explicit PosixLineFile(int fd) : fd_(fd) {}
    ~PosixLineFile() override { close(fd_); }
    PosixLineFile(const PosixLineFile&) = delete;
    PosixLineFile& operator=(const PosixLineFile&) = delete;

    // O_APPEND puts the whole write at the file's end in one step; a write cut short (a full
    // disk) is reported, never finished by a second write that another writer could split.
    bool AppendLine(std::string_view line) override {
        std::string whole(line);
        whole.push_back('\n');
        ssize_t written = -1;
        do {
            written = write(fd_, whole.data(), whole.size());
        } while (written < 0 && errno == EINTR);
        return written == static_cast<ssize_t>(whole.size()) && fsync(fd_) == 0;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PosixLineFile>(fd);
}

}  // namespace vm430
