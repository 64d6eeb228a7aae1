#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm430 {

// Names in the registry compare without regard to letter case.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// A value of a settings key, typed as the Windows registry types it.
struct SettingValue {
    enum class Kind { Integer, Text, Other };

    std::string name;
    Kind kind = Kind::Other;
    uint32_t integer = 0;
    std::string text;  // the string for Text; the value's stored form for Other
};

// The values of one key. Value names compare without regard to letter case, as in the registry.
struct SettingsKey {
    std::vector<SettingValue> values;

    const SettingValue* Find(std::string_view name) const;
    SettingValue& FindOrAdd(std::string_view name);
};

// The tool's one per-machine settings key.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // The key's values, or nothing when the key can't be opened (absent, unreadable).
    // Reading never creates the key.
    virtual std::optional<SettingsKey> ReadKey() = 0;
    // Create the key if need be and store one value; false when that could not be done.
    virtual bool WriteInteger(std::string_view name, uint32_t value) = 0;
    virtual bool WriteText(std::string_view name, std::string_view value) = 0;
};

}  // namespace vm430
