#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SettingsStore.h"

namespace vm430 {

// The text layout of a registry export ("REGEDIT4" on the first line), which keeps the values'
// types and can be read by a person. Lines that are not understood are skipped, so reading never
// fails; a text without that first line holds no keys.
struct RegistryFile {
    struct Key {
        std::string path;
        SettingsKey values;
    };
    std::vector<Key> keys;

    static RegistryFile Parse(std::string_view text);
    std::string Format() const;
    // The text with one value of the key set and every other byte as it was: the value's line
    // replaced, or a line added to the key, or the key added at the end. Comments and lines
    // this reader does not understand stay in place. Nothing for a text that is not a registry
    // export (someone else's file); an empty text becomes a new file.
    static std::optional<std::string> WithValue(std::string_view text, std::string_view keyPath,
                                                const SettingValue& value);

    // Key paths compare without regard to letter case.
    const Key* FindKey(std::string_view path) const;
    Key& FindOrAddKey(std::string_view path);
};

}  // namespace vm430
