#pragma once

#include <string>

namespace vm430 {

// What the window needs of the desktop session, settled before the toolkit starts.

// True when there is a display to open the window on, or Qt is told which platform to use
// (always on Windows).
bool HasGraphicalSession();

// Qt warns at every start when XDG_RUNTIME_DIR is unset. Where the session has none, this gives
// the process a private one (mode 0700, in the temporary folder) for the object's lifetime and
// removes it afterwards. The port folder stays where the session's own environment puts it, for
// this process and for libDFU in it. Nothing happens where the session has one, or on Windows.
class PrivateRuntimeFolder {
public:
    PrivateRuntimeFolder();
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;

    // The folder made, or empty when none was needed or it could not be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vm430
