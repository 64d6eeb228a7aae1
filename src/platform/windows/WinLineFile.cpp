#include <windows.h>

#include "LineFile.h"

namespace vm430 {

namespace {

class WinLineFile final : public LineFile {
public:
    explicit WinLineFile(HANDLE file) : file_(file) {}
    ~WinLineFile() override { CloseHandle(file_); }
    WinLineFile(const WinLineFile&) = delete;
    WinLineFile& operator=(const WinLineFile&) = delete;

    // A handle with append access only writes at the file's end, each write whole.
    bool AppendLine(std::string_view line) override {
        std::string whole(line);
        whole += "\r\n";
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file_, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
        return ok && written == whole.size() && FlushFileBuffers(file_);
    }

private:
    HANDLE file_;
};

}  // namespace

std::unique_ptr<LineFile> OpenLineFile(const std::string& path, std::string& error) {
    const HANDLE file =
        CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "error " + std::to_string(GetLastError());
        return nullptr;
    }
    return std::make_unique<WinLineFile>(file);
}

}  // namespace vm430
