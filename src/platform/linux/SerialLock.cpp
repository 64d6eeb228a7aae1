/*
 * Keeps the lock-file convention for serial devices: locks are looked for in every known folder
 * but made only in the first one this process may write to. Take refuses while any live process
 * holds a lock. It makes its own lock with one link of a finished temporary file, and it clears
 * and retries a stale lock, up to three attempts. The destructor removes the lock only while it
 * still names this process.
 */
#include "SerialLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vm430 {

namespace {

// The folders in the order Qt SerialPort looks for its own locks, so that both find each
// other's; the first one that may be written gets a new lock.
constexpr std::array<const char*, 8> kLockFolders = {
    "/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};

// The size of the old binary form of a lock.
constexpr size_t kBinaryPidSize = 4;
// Bounds how often a lock found in the way is cleared as stale and the link tried again.
constexpr int kTakeAttempts = 3;

// "/dev/ttyUSB0" -> "LCK..ttyUSB0"; a device in a subfolder ("/dev/pts/3") -> "LCK..pts_3".
std::string LockName(const std::string& device) {
    // Only a leading "/dev/" is cut off; any other path keeps its slashes as underscores: "/tmp/x"
    // gives "LCK.._tmp_x".
    std::string name = device.starts_with("/dev/") ? device.substr(5) : device;
    for (char& c : name) {
        c = c == '/' ? '_' : c;
    }
    return "LCK.." + name;
}

// Spaces and tabs are trimmed before the number, and spaces, tabs and a carriage return after it:
// "      4321\r" gives 4321.
std::optional<long> TextPid(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    const size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view digits = line.substr(first, last - first + 1);
    long pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // Text after the digits ("12ab"), a number too large for long, zero and negative numbers all
    // name no process.
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

// Four bytes that are only digits and white space, such as "123\n", are read as text and not as a
// binary number.
bool LooksLikeText(std::string_view bytes) {
    for (const char c : bytes) {
        if (!std::isdigit(static_cast<unsigned char>(c)) &&
            !std::isspace(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool Alive(long pid) {
    // Signal 0 sends nothing. EPERM means the process exists but may not be signalled by this one,
    // so it still counts as alive.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> ReadLock(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    // A lock that cannot be opened, for example for lack of permission, is treated like no lock.
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::optional<long> LiveHolderOf(const std::string& path) {
    const std::optional<std::string> bytes = ReadLock(path);
    const std::optional<long> pid = bytes ? LockFilePid(*bytes) : std::nullopt;
    // A lock whose bytes name no process counts as having no holder, so Take and RemoveStaleLocks
    // treat it as stale.
    return pid && Alive(*pid) ? pid : std::nullopt;
}

bool MayWriteIn(const char* folder) {
    // Making a file and linking it needs both write and search permission on the folder.
    return access(folder, W_OK | X_OK) == 0;
}

enum class LinkOutcome { Linked, Exists, Failed };

// The lock written beside its final name and linked into place: the link either makes the
// whole lock appear at once or fails because one is there, so no reader ever sees half of one.
LinkOutcome LinkNewLock(const std::string& folder, const std::string& path) {
    char text[16];
    // The pid is padded to ten characters: 4321 becomes "      4321\n", 11 bytes.
    const int length = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(getpid()));
    std::string temporary = folder + "/LTMP.XXXXXX";
    // mkostemp fills in the X's in place. The temporary file lies in the lock's own folder because
    // a hard link cannot cross file systems.
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return LinkOutcome::Failed;
    }
    // mkostemp makes the file readable by its owner only; 0644 lets other programs read the pid.
    const bool written =
        fchmod(fd, 0644) == 0 && write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    LinkOutcome outcome = LinkOutcome::Failed;
    if (written) {
        outcome = link(temporary.c_str(), path.c_str()) == 0 ? LinkOutcome::Linked
                  : errno == EEXIST                          ? LinkOutcome::Exists
                                                             : LinkOutcome::Failed;
    }
    // The temporary name goes in every case; after a successful link, the lock's name still points
    // at the same file.
    unlink(temporary.c_str());
    return outcome;
}

}  // namespace

std::optional<long> LockFilePid(std::string_view bytes) {
    // Exactly four bytes that do not look like text are read as an int32 in this machine's byte
    // order. Anything else is read from its first line, which also covers Qt's "pid\nname\nhost"
    // form.
    if (bytes.size() == kBinaryPidSize && !LooksLikeText(bytes)) {
        int32_t pid = 0;
        std::memcpy(&pid, bytes.data(), sizeof pid);
        return pid > 0 ? std::optional<long>(pid) : std::nullopt;
    }
    return TextPid(bytes.substr(0, bytes.find('\n')));
}

std::optional<long> LiveLockHolder(const std::string& device) {
    const std::string name = LockName(device);
    for (const char* folder : kLockFolders) {
        // A dead holder's lock in an earlier folder does not stop the search of the later ones.
        if (std::optional<long> pid = LiveHolderOf(std::string(folder) + "/" + name)) {
            return pid;
        }
    }
    return std::nullopt;
}

void RemoveStaleLocks(const std::string& device) {
    const std::string name = LockName(device);
    for (const char* folder : kLockFolders) {
        const std::string path = std::string(folder) + "/" + name;
        // An unreadable lock is left alone; a readable one with no live holder, including one
        // whose bytes name nothing, is removed.
        if (ReadLock(path) && !LiveHolderOf(path)) {
            unlink(path.c_str());
        }
    }
}

std::optional<std::string> LockPathFor(const std::string& device) {
    const auto folder = std::find_if(kLockFolders.begin(), kLockFolders.end(), MayWriteIn);
    if (folder == kLockFolders.end()) {
        return std::nullopt;
    }
    return std::string(*folder) + "/" + LockName(device);
}

std::unique_ptr<SerialLock> SerialLock::Take(const std::string& device, Outcome& outcome) {
    // Every folder is checked, not only the one written to, and a lock of this process counts too,
    // so taking the same device twice in one process gives Held.
    if (LiveLockHolder(device)) {
        outcome = Outcome::Held;
        return nullptr;
    }
    const std::optional<std::string> path = LockPathFor(device);
    if (!path) {
        outcome = Outcome::NoFolder;
        return nullptr;
    }
    const std::string folder = path->substr(0, path->rfind('/'));
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        const LinkOutcome linked = LinkNewLock(folder, *path);
        if (linked == LinkOutcome::Linked) {
            outcome = Outcome::Taken;
            return std::make_unique<SerialLock>(*path);
        }
        if (linked == LinkOutcome::Failed) {
            outcome = Outcome::NoFolder;
            return nullptr;
        }
        // Exists means a lock appeared between the check and the link: a live holder ends the
        // attempts with Held, and a dead one's lock is removed and the link tried again.
        if (LiveHolderOf(*path)) {
            break;
        }
        unlink(path->c_str());  // stale: its process is gone
    }
    outcome = Outcome::Held;
    return nullptr;
}

// Only while the lock still names this process: a program that took the port over after ours
// keeps its lock.
SerialLock::~SerialLock() {
    const std::optional<std::string> bytes = ReadLock(path_);
    // A lock naming no process, or another one, compares unequal and is kept.
    if (bytes && LockFilePid(*bytes) == static_cast<long>(getpid())) {
        unlink(path_.c_str());
    }
}

}  // namespace vm430
