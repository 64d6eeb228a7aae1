// The settings file on Windows, where the tool keeps its settings in the registry and a file
// store serves only the tests.
#include <windows.h>

#include "SettingsFile.h"
#include "WideText.h"

namespace vm430 {

namespace {

// Closes the handle when it goes out of scope.
class FileHandle {
public:
    // Owns a handle from CreateFileW and closes it when it goes out of scope; copying is deleted
    // so the handle is closed only once.
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (Valid()) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // CreateFileW reports failure as INVALID_HANDLE_VALUE, so that is the only value treated as no
    // handle.
    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Reads in 4096-byte chunks until ReadFile gives zero bytes, which marks the end of the file. The
// size check runs after each append, so a file of exactly maxBytes passes, but one byte more
// fails. On failure, bytes may still hold what was read so far.
bool ReadAll(HANDLE file, size_t maxBytes, std::string& bytes) {
    char chunk[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(chunk, got);
        if (bytes.size() > maxBytes) {
            return false;
        }
    }
}

// WriteFile may take fewer bytes than it was given, so the loop moves past what was written and
// tries again. A write of zero bytes ends the loop as a failure rather than spinning forever.
bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD put = 0;
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
            put == 0) {
            return false;
        }
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

SettingsFileText ReadSettingsFile(const std::string& path, size_t maxBytes) {
    const FileHandle file(CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = GetLastError();
        // Only a missing file or folder counts as Missing; any other open error, such as a denied
        // access, is Unreadable.
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {missing ? SettingsFileText::State::Missing : SettingsFileText::State::Unreadable,
                {}};
    }
    SettingsFileText text{SettingsFileText::State::Unreadable, {}};
    // Only a disk file is read, so a pipe or device path ends as Unreadable instead of blocking.
    // The state becomes Read only when the whole file fits within maxBytes.
    if (GetFileType(file.Get()) == FILE_TYPE_DISK && ReadAll(file.Get(), maxBytes, text.bytes)) {
        text.state = SettingsFileText::State::Read;
    }
    return text;
}

// A new file beside the old one, then a replace that is either whole or not done.
bool ReplaceSettingsFile(const std::string& path, std::string_view bytes) {
    const std::wstring target = WideFromUtf8(path);
    // WideFromUtf8 gives empty text for invalid UTF-8, so such a path is refused before any file
    // is created.
    if (target.empty()) {
        return false;
    }
    const std::wstring temporary = target + L".new";
    bool written = false;
    {
        const FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The flush puts the new bytes on disk before they replace the old file. The enclosing
        // block closes the handle before the move.
        written = file.Valid() && WriteAll(file.Get(), bytes) && FlushFileBuffers(file.Get());
    }
    // If writing or the move fails, the ".new" file is deleted and the old file stays as it was.
    if (!written || !MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vm430
