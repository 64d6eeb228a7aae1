// What the command-line tool asks of Linux about this user, the terminal and other programs.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "SerialLock.h"
#include "SystemFacts.h"

namespace vm430 {

namespace {

// Gives the first line of /proc/<pid>/comm, or empty when the process has gone or cannot be read.
std::string ProgramName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Only all-digit entries of /proc are processes, so "self" and the like fail the parse. A failing
// folder read leaves the list empty.
std::vector<long> ProcessIds() {
    std::vector<long> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        long pid = 0;
        const auto [end, problem] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (problem == std::errc() && end == name.data() + name.size()) {
            pids.push_back(pid);
        }
    }
    return pids;
}

bool HasOpen(long pid, const std::filesystem::path& target) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        std::error_code unreadable;
        // A link that cannot be read, such as another user's, yields an empty path and does not
        // match.
        if (std::filesystem::read_symlink(fd.path(), unreadable) == target) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool StandardOutputIsTerminal() {
    return isatty(STDOUT_FILENO) == 1;
}

GroupMembership MembershipOf(std::string_view group) {
    GroupMembership membership;
    const struct group* entry = getgrnam(std::string(group).c_str());
    if (entry == nullptr) {
        return membership;
    }
    membership.groupExists = true;
    const gid_t id = entry->gr_gid;
    // getgroups(0) gives the count. The second call may report fewer, and a failure counts as no
    // groups.
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    // active means the group is in effect now. listed also counts the account's primary group and
    // the group's member list, which a new login would get.
    membership.active =
        getegid() == id || std::find(groups.begin(), groups.end(), id) != groups.end();
    const std::string user = UserName();
    const struct passwd* account = getpwuid(geteuid());
    membership.listed = membership.active || (account != nullptr && account->pw_gid == id);
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
        membership.listed = membership.listed || user == *member;
    }
    return membership;
}

bool IsAdministrator() {
    return geteuid() == 0;
}

std::string UserName() {
    const struct passwd* account = getpwuid(geteuid());
    // Empty when the effective user has no account entry.
    return account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
}

std::optional<ProcessHolder> LockFileHolder(const std::string& device) {
    // Only a lock whose process is alive counts, and that process's program name comes from /proc.
    const std::optional<long> pid = LiveLockHolder(device);
    if (!pid) {
        return std::nullopt;
    }
    return ProcessHolder{*pid, ProgramName(*pid)};
}

std::optional<ProcessHolder> OpenFileHolder(const std::string& device) {
    std::error_code error;
    // Resolving links first lets a device named through a link match the fd targets, which are
    // resolved paths.
    const std::filesystem::path target = std::filesystem::canonical(device, error);
    if (error) {
        return std::nullopt;
    }
    for (const long pid : ProcessIds()) {
        // This process is passed over, and the first other holder found is returned.
        if (pid != getpid() && HasOpen(pid, target)) {
            return ProcessHolder{pid, ProgramName(pid)};
        }
    }
    return std::nullopt;
}

std::optional<ProcessHolder> RunningProcess(std::string_view name) {
    for (const long pid : ProcessIds()) {
        // Returns the first process whose program name matches exactly.
        if (ProgramName(pid) == name) {
            return ProcessHolder{pid, std::string(name)};
        }
    }
    return std::nullopt;
}

}  // namespace vm430
