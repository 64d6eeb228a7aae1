#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vm430 {

// The serial-lock convention that terminal programs, modem tools and Qt SerialPort follow: a
// file LCK..<device> in a lock folder holds the process number of the program that has the
// device. A lock names its holder in one of three forms: ten characters of text and a line end
// (the form written today), a 4-byte binary number (old UUCP), or Qt's lines "pid\nname\nhost".
// A lock is stale only when the process it names is gone.

// The process number a lock file's bytes name; nothing when they name none.
std::optional<long> LockFilePid(std::string_view bytes);

// The live process whose lock holds device ("/dev/ttyUSB0"), in any of the folders where
// programs put their locks; this process counts too.
std::optional<long> LiveLockHolder(const std::string& device);

// Removes the locks of device whose process is gone, from every lock folder.
void RemoveStaleLocks(const std::string& device);

// Where this process would put the lock of device: the first lock folder it may write to.
std::optional<std::string> LockPathFor(const std::string& device);

// This process's lock of a device, given up when destroyed.
class SerialLock {
public:
    // NoFolder: no lock folder may be written, or the lock could not be made in it.
    enum class Outcome { Taken, Held, NoFolder };

    // Takes the lock of device in the first lock folder that may be written, replacing only a
    // stale lock; Held when a live process holds one, in that folder or another.
    static std::unique_ptr<SerialLock> Take(const std::string& device, Outcome& outcome);

    explicit SerialLock(std::string path) : path_(std::move(path)) {}
    ~SerialLock();
    SerialLock(const SerialLock&) = delete;
    SerialLock& operator=(const SerialLock&) = delete;

private:
    std::string path_;
};

}  // namespace vm430
