// What the command-line tool asks of Linux about this user, the terminal and other programs.
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "SystemFacts.h"

namespace vm430 {

namespace {

// Where programs that follow the serial-lock convention (Qt SerialPort among them) leave
// LCK..<device> with their process number.
constexpr const char* kLockFolders[] = {"/var/lock",       "/run/lock",  "/var/spool/locks",
                                        "/var/spool/uucp", "/etc/locks", "/tmp"};

std::string ProgramName(long pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return {};
    }
    return comm.readAll().trimmed().toStdString();
}

bool Alive(long pid) {
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

std::vector<long> ProcessIds() {
    std::vector<long> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const long pid = entry.toLong(&number);
        if (number) {
            pids.push_back(pid);
        }
    }
    return pids;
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
    std::vector<gid_t> groups(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)));
    const int count = getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(count, 0)));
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
    return account != nullptr && account->pw_name != nullptr ? account->pw_name : "";
}

// The first number in a lock file: ten digits in text (the convention), or Qt's "pid\nname".
std::optional<ProcessHolder> LockFileHolder(const std::string& device) {
    QString name = QFileInfo(QString::fromStdString(device)).fileName();
    for (const char* folder : kLockFolders) {
        QFile lock(QString::fromLatin1(folder) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool number = false;
        const long pid = lock.readLine(64).trimmed().toLong(&number);
        if (number && Alive(pid)) {
            return ProcessHolder{pid, ProgramName(pid)};
        }
    }
    return std::nullopt;
}

std::optional<ProcessHolder> OpenFileHolder(const std::string& device) {
    const QString target = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
    for (const long pid : ProcessIds()) {
        if (pid == getpid()) {
            continue;
        }
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
            if (!target.isEmpty() && fd.symLinkTarget() == target) {
                return ProcessHolder{pid, ProgramName(pid)};
            }
        }
    }
    return std::nullopt;
}

std::optional<ProcessHolder> RunningProcess(std::string_view name) {
    for (const long pid : ProcessIds()) {
        if (ProgramName(pid) == name) {
            return ProcessHolder{pid, std::string(name)};
        }
    }
    return std::nullopt;
}

}  // namespace vm430
