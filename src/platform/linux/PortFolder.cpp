// The port folder on Linux: a per-user folder of symbolic links COMn -> device.
#include "PortFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vm430 {

namespace {

std::string LinkPath(int number) {
    return PortFolderPath() + "/COM" + std::to_string(number);
}

// True when path is a symbolic link whose target is missing.
bool IsDanglingLink(const std::string& path) {
    struct stat link {};
    struct stat target {};
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
           stat(path.c_str(), &target) != 0 && errno == ENOENT;
}

std::string ReadLink(const std::string& path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) == target.size()) {
        return {};
    }
    target.resize(static_cast<size_t>(length));
    return target;
}

}  // namespace

std::string PortFolderPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* privateRuntime = std::getenv(kPrivateRuntimeVariable);
    const bool sessions = runtime != nullptr && *runtime != '\0' &&
                          (privateRuntime == nullptr || std::strcmp(runtime, privateRuntime) != 0);
    if (sessions) {
        return std::string(runtime) + "/vm430-qa7";
    }
    return "/tmp/vm430-qa7-" + std::to_string(geteuid());
}

FolderDistrust PortFolderDistrustOf(const std::string& path) {
    struct stat folder {};
    if (lstat(path.c_str(), &folder) != 0) {
        return FolderDistrust::Missing;
    }
    if (!S_ISDIR(folder.st_mode)) {
        return FolderDistrust::NotAFolder;
    }
    if (folder.st_uid != geteuid()) {
        return FolderDistrust::OtherOwner;
    }
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return FolderDistrust::WritableByOthers;
    }
    return FolderDistrust::None;
}

bool PortFolderIsTrusted(const std::string& path) {
    return PortFolderDistrustOf(path) == FolderDistrust::None;
}

bool EnsurePortFolder(bool* created) {
    const std::string path = PortFolderPath();
    // mkdir never follows a link in the last step, and a folder that is already there, of
    // whatever owner, is only used when it passes the trust check.
    const bool made = mkdir(path.c_str(), S_IRWXU) == 0;
    if (created != nullptr) {
        *created = made;
    }
    if (!made && errno != EEXIST) {
        return false;
    }
    return PortFolderIsTrusted(path);
}

void RemoveEmptyPortFolder() {
    rmdir(PortFolderPath().c_str());  // fails, as it should, on a folder that is not empty
}

bool LinkPort(int number, const std::string& device) {
    if (!PortFolderIsTrusted(PortFolderPath())) {
        return false;
    }
    const std::string link = LinkPath(number);
    if (symlink(device.c_str(), link.c_str()) == 0) {
        return true;
    }
    if (errno != EEXIST || !IsDanglingLink(link) || unlink(link.c_str()) != 0) {
        return false;
    }
    return symlink(device.c_str(), link.c_str()) == 0;
}

std::string LinkedDevice(int number) {
    const std::string folder = PortFolderPath();
    if (!PortFolderIsTrusted(folder)) {
        return {};
    }
    const std::string target = ReadLink(LinkPath(number));
    if (target.empty() || target.front() == '/') {
        return target;
    }
    return folder + "/" + target;
}

void UnlinkPort(int number, const std::string& device) {
    const std::string link = LinkPath(number);
    const std::string target = ReadLink(link);
    if (!target.empty() && target == device) {
        unlink(link.c_str());
    }
}

}  // namespace vm430
