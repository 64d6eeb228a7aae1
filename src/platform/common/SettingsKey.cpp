#include <algorithm>
#include <cctype>

#include "SettingsStore.h"

namespace vm430 {

// Ranges of different length are never equal, and each byte is folded with tolower in the current
// C locale.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

const SettingValue* SettingsKey::Find(std::string_view name) const {
    const auto it = std::ranges::find_if(
        values, [&](const SettingValue& v) { return EqualIgnoringCase(v.name, name); });
    return it == values.end() ? nullptr : &*it;
}

// An unknown name appends a value of kind Other, zero and empty, for the caller to fill. Appending
// can move the stored values, so the reference lasts only until the next add.
SettingValue& SettingsKey::FindOrAdd(std::string_view name) {
    if (const SettingValue* found = Find(name)) {
        return const_cast<SettingValue&>(*found);
    }
    return values.emplace_back(SettingValue{
        .name = std::string(name), .kind = SettingValue::Kind::Other, .integer = 0, .text = {}});
}

}  // namespace vm430
