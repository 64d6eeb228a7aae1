#pragma once

#include <string>

#include "RegistryFile.h"
#include "SettingsNames.h"
#include "SettingsStore.h"

namespace vm430 {

// The settings key kept in a registry-export text file: the Linux stand-in for the registry.
// Every call reads the file afresh; a write replaces the whole file in one step (temporary
// file, then rename), so a crash never leaves half a file, and changes only the value's line:
// other keys, values, comments and lines it does not understand survive byte for byte. A file
// that is not a registry export reads as no key and is never replaced.
class FileSettingsStore final : public SettingsStore {
public:
    FileSettingsStore(std::string filePath, std::string_view keyPath = kSettingsKeyPath);

    std::optional<SettingsKey> ReadKey() override;
    bool WriteInteger(std::string_view name, uint32_t value) override;
    bool WriteText(std::string_view name, std::string_view value) override;

    const std::string& FilePath() const { return filePath_; }

private:
    std::optional<RegistryFile> ReadFile() const;
    bool WriteValue(const SettingValue& value);

    std::string filePath_;
    std::string keyPath_;
};

}  // namespace vm430
