#pragma once

#include <string>
#include <string_view>

namespace vm430 {

// The settings file's bytes on disk. A symbolic link in the file's place is followed only when
// the user running the tool owns it: the folder is shared by a whole group, and anyone in it
// could otherwise point the tool, run by someone else, at a file of their choosing.
struct SettingsFileText {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    std::string bytes;
};

// Unreadable also for anything but a plain file, and for a file longer than maxBytes.
SettingsFileText ReadSettingsFile(const std::string& path, size_t maxBytes);
// Replaces the whole file in one step: a new file beside it, then a rename, which never
// follows a link. The folder must exist.
bool ReplaceSettingsFile(const std::string& path, std::string_view bytes);

}  // namespace vm430
