#include "FileSettingsStore.h"

#include <filesystem>
#include <system_error>

#include "SettingsFile.h"

namespace vm430 {

namespace {

// Far more than the two values ever need; a larger file is not ours to interpret.
constexpr size_t kMaxFileBytes = 1 << 20;

}  // namespace

FileSettingsStore::FileSettingsStore(std::string filePath, std::string_view keyPath)
    : filePath_(std::move(filePath)), keyPath_(keyPath) {}

std::optional<RegistryFile> FileSettingsStore::ReadFile() const {
    const SettingsFileText text = ReadSettingsFile(filePath_, kMaxFileBytes);
    if (text.state != SettingsFileText::State::Read) {
        return std::nullopt;
    }
    return RegistryFile::Parse(text.bytes);
}

std::optional<SettingsKey> FileSettingsStore::ReadKey() {
    const std::optional<RegistryFile> file = ReadFile();
    if (!file) {
        return std::nullopt;
    }
    const RegistryFile::Key* key = file->FindKey(keyPath_);
    if (key == nullptr) {
        return std::nullopt;
    }
    return key->values;
}

bool FileSettingsStore::WriteInteger(std::string_view name, uint32_t value) {
    return WriteValue({.name = std::string(name),
                       .kind = SettingValue::Kind::Integer,
                       .integer = value,
                       .text = {}});
}

bool FileSettingsStore::WriteText(std::string_view name, std::string_view value) {
    // One value a line: a line break can't be stored in this layout.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        return false;
    }
    return WriteValue({.name = std::string(name),
                       .kind = SettingValue::Kind::Text,
                       .integer = 0,
                       .text = std::string(value)});
}

bool FileSettingsStore::WriteValue(const SettingValue& value) {
    const SettingsFileText text = ReadSettingsFile(filePath_, kMaxFileBytes);
    // Never replace a file we could not read: its other contents would be lost.
    if (text.state == SettingsFileText::State::Unreadable) {
        return false;
    }
    // Nor one that is not a registry export: it belongs to someone else.
    const std::optional<std::string> rewritten =
        RegistryFile::WithValue(text.bytes, keyPath_, value);
    if (!rewritten) {
        return false;
    }
    std::error_code ignored;  // a folder that cannot be made fails the replace below
    std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), ignored);
    return ReplaceSettingsFile(filePath_, *rewritten);
}

}  // namespace vm430
