#pragma once

#include <string>

namespace vm430 {

// The per-user folder in which a symbolic link COMn names the device of port n:
// $XDG_RUNTIME_DIR/vm430-qa7, or /tmp/vm430-qa7-<uid> where that variable is unset. Empty on
// Windows, where COM numbers name the ports themselves and no folder is ever used.
std::string PortFolderPath();

// Names the runtime folder that the tool made for Qt itself (PrivateRuntimeFolder). An
// XDG_RUNTIME_DIR of that value is not the session's, so the port folder stays in /tmp, where
// a simulator started in the same session registers.
inline constexpr const char* kPrivateRuntimeVariable = "VM430_QA7_PRIVATE_RUNTIME_DIR";

// Why a port folder is not used.
enum class FolderDistrust {
    None,              // it is used
    Missing,           // there is none
    NotAFolder,        // a file or a symbolic link stands in its place
    OtherOwner,        // another user owns it
    WritableByOthers,  // its group or everyone may write to it, so may plant links in it
};
FolderDistrust PortFolderDistrustOf(const std::string& path);

// True when the folder exists, is a real folder (not a link), belongs to this user and no one
// else may write to it. A folder that fails this is never used.
bool PortFolderIsTrusted(const std::string& path);

// Creates the folder for this user (mode 0700) when it is missing; true when it then exists
// and is trusted. *created tells whether this call made it.
bool EnsurePortFolder(bool* created = nullptr);

// Removes the folder when it is empty: a folder that holds another program's link stays.
void RemoveEmptyPortFolder();

// Registers device as COMn in the port folder (replacing a link of that name that points
// nowhere); false when the folder is not trusted or COMn already names a live device.
bool LinkPort(int number, const std::string& device);

// The device that COMn names (a relative link read from the folder), or empty when the folder
// is not trusted or holds no link COMn.
std::string LinkedDevice(int number);

// Removes COMn, but only while it still names device, so that a later owner keeps its link.
void UnlinkPort(int number, const std::string& device);

}  // namespace vm430
