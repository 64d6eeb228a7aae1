// Opening a pipe or a device on Windows does not wait for a writer; reading it would. Its kind
// is told from the open file before anything is read.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "RegularFile.h"
#include "WideText.h"

namespace vm430 {

namespace {

class WinReadableFile final : public ReadableFile {
public:
    WinReadableFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
    ~WinReadableFile() override { _close(fd_); }
    WinReadableFile(const WinReadableFile&) = delete;
    WinReadableFile& operator=(const WinReadableFile&) = delete;

    std::optional<uint64_t> Length() override { return length_; }

    int64_t Read(uint8_t* into, int64_t count) override {
        int64_t got = 0;
        while (got < count) {
            const int n = _read(fd_, into + got, static_cast<unsigned>(count - got));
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

}  // namespace

std::unique_ptr<ReadableFile> OpenRegularFile(const std::string& path, FileRefusal& refusal) {
    const int fd = _wopen(WideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) {
        refusal = errno == ENOENT ? FileRefusal::Missing : FileRefusal::Unreadable;
        return nullptr;
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        refusal = FileRefusal::NotRegular;
        return nullptr;
    }
    refusal = FileRefusal::None;
    return std::make_unique<WinReadableFile>(fd, static_cast<uint64_t>(info.st_size));
}

}  // namespace vm430
