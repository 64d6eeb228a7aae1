#include <windows.h>

#include "LineFile.h"

namespace vm430 {

namespace {

LineAppend Fault(LineFault fault, DWORD error) {
    return {fault, "system error " + std::to_string(error)};
}

class WinLineFile final : public LineFile {
public:
    // A torn line is looked for once, at the start: while others append, a line of theirs may
    // be seen half-written for a moment.
    explicit WinLineFile(HANDLE file) : file_(file), tornEnd_(EndsMidLine()) {}
    ~WinLineFile() override { CloseHandle(file_); }
    WinLineFile(const WinLineFile&) = delete;
    WinLineFile& operator=(const WinLineFile&) = delete;

    // A handle with append access only writes at the file's end, each write whole; a full
    // disk refuses the whole write.
    LineAppend AppendLine(std::string_view line) override {
        std::string whole = tornEnd_ ? "\r\n" : "";
        whole.append(line).append("\r\n");
        DWORD written = 0;
        if (!WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr) ||
            written != whole.size()) {
            return Fault(LineFault::NotWritten, GetLastError());
        }
        tornEnd_ = false;
        return Flushed();
    }

private:
    // True when a disk file's last byte is not a line end: a torn line someone left.
    bool EndsMidLine() const {
        LARGE_INTEGER size{};
        if (GetFileType(file_) != FILE_TYPE_DISK || !GetFileSizeEx(file_, &size) ||
            size.QuadPart == 0) {
            return false;
        }
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(size.QuadPart - 1);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD read = 0;
        return ReadFile(file_, &last, 1, &read, &at) && read == 1 && last != '\n';
    }

    // The null device, pipes and consoles cannot be flushed: what they took is written.
    LineAppend Flushed() const {
        if (GetFileType(file_) != FILE_TYPE_DISK || FlushFileBuffers(file_)) {
            return {};
        }
        return Fault(LineFault::NotSynced, GetLastError());
    }

    HANDLE file_;
    bool tornEnd_;
};

}  // namespace

std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "error " + std::to_string(GetLastError());
        return nullptr;
    }
    return std::make_unique<WinLineFile>(file);
}

}  // namespace vm430
