#include "RegistryFile.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <unordered_map>

namespace vm430 {

namespace {

constexpr std::string_view kHeader = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kDwordPrefix = "dword:";

std::string_view Trim(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Splits off the next line; a line that ends in a backslash goes on in the next one, as
// long binary values do in an export.
std::string NextLogicalLine(std::string_view& text) {
    std::string line;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view physical = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!physical.ends_with('\\')) {
            line += physical;
            break;
        }
        line += physical.substr(0, physical.size() - 1);
    }
    return line;
}

// Reads a quoted string starting at text[0]; on success `text` is left after the closing quote.
bool TakeQuoted(std::string_view& text, std::string& out) {
    if (!text.starts_with('"')) {
        return false;
    }
    out.clear();
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return true;
        }
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    return false;
}

bool ParseDword(std::string_view digits, uint32_t& value) {
    if (digits.empty() || digits.size() > 8) {
        return false;
    }
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    return error == std::errc{} && end == digits.data() + digits.size();
}

void ParseData(std::string_view data, SettingValue& value) {
    value.kind = SettingValue::Kind::Other;
    value.integer = 0;
    value.text = std::string(data);
    std::string_view rest = data;
    std::string quoted;
    if (TakeQuoted(rest, quoted) && Trim(rest).empty()) {
        value.kind = SettingValue::Kind::Text;
        value.text = quoted;
    } else if (data.size() > kDwordPrefix.size() &&
               EqualIgnoringCase(data.substr(0, kDwordPrefix.size()), kDwordPrefix) &&
               ParseDword(data.substr(kDwordPrefix.size()), value.integer)) {
        value.kind = SettingValue::Kind::Integer;
        value.text.clear();
    }
}

std::optional<SettingValue> ParseValueLine(std::string_view line) {
    SettingValue value;
    if (line.starts_with("@=")) {
        line.remove_prefix(1);
    } else if (!TakeQuoted(line, value.name)) {
        return std::nullopt;
    }
    line = Trim(line);
    if (!line.starts_with('=')) {
        return std::nullopt;
    }
    ParseData(Trim(line.substr(1)), value);
    return value;
}

std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// Collects keys and values with look-ups by folded name, so that even a large file with many
// keys reads in linear time. A later key or value of the same name takes the earlier one's place.
class Builder {
public:
    void OpenKey(std::string_view path) {
        const auto [it, added] = keys_.try_emplace(Folded(path), file_.keys.size());
        if (added) {
            file_.keys.push_back({.path = std::string(path), .values = {}});
            values_.emplace_back();
        }
        current_ = it->second;
    }

    void CloseKey() { current_ = kNone; }

    void AddValue(SettingValue value) {
        if (current_ == kNone) {
            return;
        }
        std::vector<SettingValue>& values = file_.keys[current_].values.values;
        const auto [it, added] = values_[current_].try_emplace(Folded(value.name), values.size());
        if (added) {
            values.push_back(std::move(value));
        } else {
            value.name = values[it->second].name;
            values[it->second] = std::move(value);
        }
    }

    RegistryFile Take() { return std::move(file_); }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    RegistryFile file_;
    std::unordered_map<std::string, size_t> keys_;
    std::vector<std::unordered_map<std::string, size_t>> values_;
    size_t current_ = kNone;
};

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

std::string FormatData(const SettingValue& value) {
    switch (value.kind) {
        case SettingValue::Kind::Integer: {
            char digits[16];
            std::snprintf(digits, sizeof digits, "dword:%08x", value.integer);
            return digits;
        }
        case SettingValue::Kind::Text:
            return Quote(value.text);
        case SettingValue::Kind::Other:
            break;
    }
    return value.text;
}

}  // namespace

RegistryFile RegistryFile::Parse(std::string_view text) {
    if (text.starts_with(kUtf8Bom)) {
        text.remove_prefix(kUtf8Bom.size());
    }
    Builder file;
    while (!text.empty()) {
        const std::string line = NextLogicalLine(text);
        if (line.starts_with('[') && line.ends_with(']') && line.size() > 2) {
            file.OpenKey(std::string_view(line).substr(1, line.size() - 2));
        } else if (line.starts_with('[')) {
            file.CloseKey();
        } else if (std::optional<SettingValue> value = ParseValueLine(line)) {
            file.AddValue(std::move(*value));
        }
    }
    return file.Take();
}

std::string RegistryFile::Format() const {
    std::string out = std::string(kHeader) + "\n";
    for (const Key& key : keys) {
        out += "\n[" + key.path + "]\n";
        for (const SettingValue& value : key.values.values) {
            out += (value.name.empty() ? std::string("@") : Quote(value.name)) + "=" +
                   FormatData(value);
            // A line that ends in a backslash runs on into the next one; one more backslash
            // and an empty line end it where it is.
            out += out.ends_with('\\') ? "\\\n\n" : "\n";
        }
    }
    return out;
}

const RegistryFile::Key* RegistryFile::FindKey(std::string_view path) const {
    for (const Key& key : keys) {
        if (EqualIgnoringCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

RegistryFile::Key& RegistryFile::FindOrAddKey(std::string_view path) {
    if (const Key* found = FindKey(path)) {
        return const_cast<Key&>(*found);
    }
    return keys.emplace_back(Key{.path = std::string(path), .values = {}});
}

}  // namespace vm430
