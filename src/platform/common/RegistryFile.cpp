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

// One logical line: its text, with the lines it runs on into joined, and where its bytes lie.
struct LogicalLine {
    std::string text;
    size_t begin = 0;
    size_t end = 0;        // after its last line break, if it has one
    bool runsOn = false;   // the file ended while the line still ran on
    std::string_view eol;  // the last line break: "\r\n", "\n", or none at the end of the file
};

// Splits off the next line; a line that ends in a backslash goes on in the next one, as
// long binary values do in an export.
LogicalLine NextLogicalLine(std::string_view text, size_t begin) {
    LogicalLine line{.text = {}, .begin = begin, .end = begin, .runsOn = false, .eol = {}};
    while (line.end < text.size()) {
        const size_t newline = text.find('\n', line.end);
        const size_t stop = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view raw = text.substr(line.end, stop - line.end);
        const std::string_view physical = Trim(raw);
        line.end = newline == std::string_view::npos ? text.size() : newline + 1;
        line.eol = newline == std::string_view::npos ? std::string_view{}
                   : raw.ends_with('\r')             ? std::string_view("\r\n")
                                                     : std::string_view("\n");
        line.runsOn = physical.ends_with('\\');
        if (!line.runsOn) {
            line.text += physical;
            break;
        }
        line.text += physical.substr(0, physical.size() - 1);
    }
    return line;
}

// Where the lines after the header start; npos when the text is not a registry export.
size_t BodyStart(std::string_view text) {
    const size_t bom = text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
    const size_t newline = text.find('\n', bom);
    const size_t stop = newline == std::string_view::npos ? text.size() : newline;
    if (Trim(text.substr(bom, stop - bom)) != kHeader) {
        return std::string_view::npos;
    }
    return newline == std::string_view::npos ? text.size() : newline + 1;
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
    void OpenKey(std::string_view path, const LogicalLine&) {
        const auto [it, added] = keys_.try_emplace(Folded(path), file_.keys.size());
        if (added) {
            file_.keys.push_back({.path = std::string(path), .values = {}});
            values_.emplace_back();
        }
        current_ = it->second;
    }

    void CloseKey() { current_ = kNone; }

    void AddValue(SettingValue value, const LogicalLine&) {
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

// A value's line with the break that ends it. A line that ends in a backslash runs on into the
// next one; one more backslash and an empty line end it where it is.
std::string ValueLine(const SettingValue& value, std::string_view eol) {
    const std::string line =
        (value.name.empty() ? std::string("@") : Quote(value.name)) + "=" + FormatData(value);
    const std::string end(eol);
    return line.ends_with('\\') ? line + "\\" + end + end : line + end;
}

// Calls the visitor for each key and value line after the header, as the reader takes them:
// a "[" line that is no key path ends the current key; other lines are not looked at. Returns
// the last line.
template <typename Visitor>
LogicalLine WalkLines(std::string_view text, size_t begin, Visitor& visitor) {
    LogicalLine line;
    for (size_t at = begin; at < text.size();) {
        line = NextLogicalLine(text, at);
        at = line.end;
        const std::string_view content = line.text;
        if (content.starts_with('[') && content.ends_with(']') && content.size() > 2) {
            visitor.OpenKey(content.substr(1, content.size() - 2), line);
        } else if (content.starts_with('[')) {
            visitor.CloseKey();
        } else if (std::optional<SettingValue> value = ParseValueLine(content)) {
            visitor.AddValue(std::move(*value), line);
        }
    }
    return line;
}

// Where one value of one key is written: its effective line (the last of that name), and the
// last line of the key (its path or a value) after which a new value goes.
class ValueFinder {
public:
    ValueFinder(std::string_view keyPath, std::string_view name) : keyPath_(keyPath), name_(name) {}

    void OpenKey(std::string_view path, const LogicalLine& line) {
        inKey_ = EqualIgnoringCase(path, keyPath_);
        if (inKey_) {
            keyEnd = line;
        }
    }

    void CloseKey() { inKey_ = false; }

    void AddValue(const SettingValue& value, const LogicalLine& line) {
        if (!inKey_) {
            return;
        }
        keyEnd = line;
        if (EqualIgnoringCase(value.name, name_)) {
            valueLine = line;
            valueName = value.name;
        }
    }

    std::optional<LogicalLine> valueLine;
    std::string valueName;  // as the file spells it
    std::optional<LogicalLine> keyEnd;

private:
    std::string_view keyPath_;
    std::string_view name_;
    bool inKey_ = false;
};

// The text with lines put in at `at`, after a line that may lack its break or still run on.
std::string InsertLines(std::string_view text, size_t at, bool runsOn, std::string_view lines,
                        std::string_view eol) {
    std::string out(text.substr(0, at));
    if (!out.ends_with('\n')) {
        out += eol;
    }
    if (runsOn) {
        out += eol;  // an empty line ends it
    }
    out += lines;
    out += text.substr(at);
    return out;
}

}  // namespace

RegistryFile RegistryFile::Parse(std::string_view text) {
    Builder file;
    const size_t body = BodyStart(text);
    if (body != std::string_view::npos) {
        WalkLines(text, body, file);
    }
    return file.Take();
}

std::string RegistryFile::Format() const {
    std::string out = std::string(kHeader) + "\n";
    for (const Key& key : keys) {
        out += "\n[" + key.path + "]\n";
        for (const SettingValue& value : key.values.values) {
            out += ValueLine(value, "\n");
        }
    }
    return out;
}

std::optional<std::string> RegistryFile::WithValue(std::string_view text, std::string_view keyPath,
                                                   const SettingValue& value) {
    if (text.empty()) {
        RegistryFile file;
        file.FindOrAddKey(keyPath).values.values.push_back(value);
        return file.Format();
    }
    const size_t body = BodyStart(text);
    if (body == std::string_view::npos) {
        return std::nullopt;
    }
    // New lines end as the header's line does.
    const std::string_view eol = text.substr(0, body).ends_with("\r\n") ? "\r\n" : "\n";
    ValueFinder found(keyPath, value.name);
    const LogicalLine last = WalkLines(text, body, found);
    if (found.valueLine) {
        SettingValue named = value;
        named.name = found.valueName;
        const LogicalLine& line = *found.valueLine;
        return std::string(text.substr(0, line.begin)) +
               ValueLine(named, line.eol.empty() ? eol : line.eol) +
               std::string(text.substr(line.end));
    }
    if (found.keyEnd) {
        return InsertLines(text, found.keyEnd->end, found.keyEnd->runsOn, ValueLine(value, eol),
                           eol);
    }
    const std::string key = std::string(eol) + "[" + std::string(keyPath) + "]" + std::string(eol);
    return InsertLines(text, text.size(), last.runsOn, key + ValueLine(value, eol), eol);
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
