#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SettingsStore.h"

namespace vm430 {

// The text layout of a registry export ("REGEDIT4"), which keeps the values' types and can be
// read by a person. Lines that are not understood are skipped, so reading never fails.
struct RegistryFile {
    struct Key {
        std::string path;
        SettingsKey values;
    };
    std::vector<Key> keys;

    static RegistryFile Parse(std::string_view text);
    std::string Format() const;

    // Key paths compare without regard to letter case.
    const Key* FindKey(std::string_view path) const;
    Key& FindOrAddKey(std::string_view path);
};

}  // namespace vm430
