#pragma once

#include <string_view>

// Where the window keeps what it remembers: one per-machine key with two values. The download
// library reads the port from it too.
namespace vm430 {

inline constexpr std::string_view kSettingsSubKey = "Software\\VANTO\\ZOLKAN_Tools";
// The same key as a registry export names it, under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kSettingsKeyPath =
    "HKEY_LOCAL_MACHINE\\Software\\VANTO\\ZOLKAN_Tools";
inline constexpr std::string_view kScanCommNo = "ScanCommNo";
inline constexpr std::string_view kLanguageFlag = "LanguageFlag";

}  // namespace vm430
