// Resident memory and open descriptors of this process, from /proc.
#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "ProcessUsage.h"

namespace vm430 {

namespace {

// A line of /proc/self/status such as "VmRSS:    12345 kB", in bytes.
std::optional<uint64_t> StatusKilobytes(const std::string& field) {
    // Scans the status file line by line for the first line that starts with the field.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            const char* digits = line.c_str() + field.size();
            char* end = nullptr;
            // strtoull skips the spaces after the colon; "VmRSS:    12345 kB" gives 12345 × 1024 =
            // 12641280 bytes.
            const unsigned long long kb = std::strtoull(digits, &end, 10);
            // No digits after the field name means no figure rather than zero.
            if (end == digits) {
                return std::nullopt;
            }
            return static_cast<uint64_t>(kb) * 1024;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<uint64_t> ResidentBytes() {
    return StatusKilobytes("VmRSS:");
}

std::optional<uint64_t> PeakResidentBytes() {
    return StatusKilobytes("VmHWM:");
}

std::optional<int> OpenFileCount() {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return std::nullopt;
    }
    // The directory stream holds a descriptor of its own that shows up in the listing; its number
    // is skipped so that only the process's other descriptors are counted.
    const int own = dirfd(folder);
    int count = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != std::to_string(own)) {
            ++count;
        }
    }
    closedir(folder);
    return count;
}

}  // namespace vm430
