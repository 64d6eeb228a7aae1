// Windows has no port folder: a COM number names the port itself, and the system gives the
// numbers (Device Manager changes them). Nothing here is ever trusted or linked.
#include "PortFolder.h"

namespace vm430 {

std::string PortFolderPath() {
    return {};
}

FolderDistrust PortFolderDistrustOf(const std::string&) {
    return FolderDistrust::Missing;
}

bool PortFolderIsTrusted(const std::string&) {
    return false;
}

bool EnsurePortFolder(bool* created) {
    if (created != nullptr) {
        *created = false;
    }
    return false;
}

void RemoveEmptyPortFolder() {}

bool LinkPort(int, const std::string&) {
    return false;
}

std::string LinkedDevice(int) {
    return {};
}

void UnlinkPort(int, const std::string&) {}

}  // namespace vm430
