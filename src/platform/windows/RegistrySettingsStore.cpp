/*
 * Reads every value of one key under HKEY_LOCAL_MACHINE into a list, and writes single integer or
 * text values to it. Each call opens the key and closes it again, so no handle lives between
 * calls. A write creates the key when it is missing, while reading a missing key gives nothing.
 */
#include "RegistrySettingsStore.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace vm430 {

namespace {

// Only a REG_DWORD of exactly 4 bytes becomes an integer and only REG_SZ becomes text; any other
// value keeps just its name, as Kind::Other.
SettingValue ToSettingValue(std::string name, DWORD type, const std::vector<BYTE>& data,
                            DWORD size) {
    SettingValue value{
        .name = std::move(name), .kind = SettingValue::Kind::Other, .integer = 0, .text = {}};
    if (type == REG_DWORD && size == sizeof(DWORD)) {
        value.kind = SettingValue::Kind::Integer;
        std::memcpy(&value.integer, data.data(), sizeof(DWORD));
    } else if (type == REG_SZ) {
        value.kind = SettingValue::Kind::Text;
        value.text.assign(reinterpret_cast<const char*>(data.data()), size);
        // Text ends at its first NUL, which the stored data may or may not include: COM1 stored as
        // 5 bytes with its NUL reads back as 4 characters.
        value.text.resize(value.text.find('\0') == std::string::npos ? value.text.size()
                                                                     : value.text.find('\0'));
    }
    return value;
}

}  // namespace

std::optional<SettingsKey> RegistrySettingsStore::ReadKey() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS) {
        // A missing key, or one this process may not open with full access, gives nullopt rather
        // than an empty list.
        return std::nullopt;
    }
    SettingsKey values;
    std::vector<char> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD index = 0;; ++index) {
        // Reset on each pass, because the call replaces both with the lengths it returned.
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &type, data.data(),
                          &dataSize) != ERROR_SUCCESS) {
            // The loop ends at the first index that does not succeed; past the last value that is
            // ERROR_NO_MORE_ITEMS.
            break;
        }
        // The returned name length leaves out its NUL.
        values.values.push_back(
            ToSettingValue(std::string(name.data(), nameSize), type, data, dataSize));
    }
    RegCloseKey(key);
    return values;
}

bool RegistrySettingsStore::Write(std::string_view name, unsigned long type, const void* data,
                                  unsigned long size) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::string valueName(name);
    const bool written = RegSetValueExA(key, valueName.c_str(), 0, type,
                                        static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

bool RegistrySettingsStore::WriteInteger(std::string_view name, uint32_t value) {
    const DWORD dword = value;
    return Write(name, REG_DWORD, &dword, sizeof dword);
}

bool RegistrySettingsStore::WriteText(std::string_view name, std::string_view value) {
    const std::string text(value);
    // The count includes the terminating NUL, which REG_SZ data carries.
    return Write(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

}  // namespace vm430
