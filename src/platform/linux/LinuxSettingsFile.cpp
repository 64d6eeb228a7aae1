// The settings file on Linux, with the links of other users refused. Each step works on what
// an earlier step opened, so the file cannot be swapped for a link between a check and its use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "SettingsFile.h"

namespace vm430 {

namespace {

// The target of the link open as linkFd, relative targets taken from the link's folder.
std::optional<std::string> LinkTarget(int linkFd, const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlinkat(linkFd, "", target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) == target.size()) {
        return std::nullopt;
    }
    target.resize(static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
        return target;
    }
    return path.substr(0, slash + 1) + target;
}

// The path itself, or the target of a link there that the user running the tool owns;
// nothing for a link that someone else owns.
std::optional<std::string> TrustedTarget(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return path;  // missing or out of reach: opening it tells which
    }
    std::optional<std::string> target;
    struct stat entry {};
    if (fstat(fd, &entry) == 0) {
        if (!S_ISLNK(entry.st_mode)) {
            target = path;
        } else if (entry.st_uid == geteuid()) {
            target = LinkTarget(fd, path);
        }
    }
    close(fd);
    return target;
}

bool ReadAll(int fd, size_t maxBytes, std::string& bytes) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        bytes.append(chunk, static_cast<size_t>(got));
        if (bytes.size() > maxBytes) {
            return false;
        }
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
    return true;
}

}  // namespace

SettingsFileText ReadSettingsFile(const std::string& path, size_t maxBytes) {
    const std::optional<std::string> target = TrustedTarget(path);
    if (!target) {
        return {SettingsFileText::State::Unreadable, {}};
    }
    // Non-blocking, so that a pipe in the file's place cannot hold the tool at its start.
    const int fd = open(target->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {errno == ENOENT ? SettingsFileText::State::Missing
                                : SettingsFileText::State::Unreadable,
                {}};
    }
    SettingsFileText text{SettingsFileText::State::Unreadable, {}};
    struct stat file {};
    if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && ReadAll(fd, maxBytes, text.bytes)) {
        text.state = SettingsFileText::State::Read;
    }
    close(fd);
    return text;
}

bool ReplaceSettingsFile(const std::string& path, std::string_view bytes) {
    const std::optional<std::string> target = TrustedTarget(path);
    if (!target) {
        return false;
    }
    std::string temporary = *target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Every user of the serial ports reads the same file.
    bool written = fchmod(fd, 0644) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), target->c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace vm430
