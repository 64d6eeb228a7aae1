// The settings reader: the fuzz input is the text of the settings file. It must parse, write
// back and parse again to the same keys and values; and the tool's two values, stored in such a
// file, must read back as written while everything else in it stays as it was. A file that is
// not a registry export must never be written.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "FileSettingsStore.h"
#include "FuzzCheck.h"
#include "RegistryFile.h"

namespace vm430::fuzz {
namespace {

bool SameValue(const SettingValue& a, const SettingValue& b) {
    return a.name == b.name && a.kind == b.kind && a.integer == b.integer && a.text == b.text;
}

// Equal keys and values in the same order, but for the named value of the tool's key.
bool SameExcept(const RegistryFile& a, const RegistryFile& b, std::string_view toolValue = {}) {
    if (a.keys.size() != b.keys.size()) {
        return false;
    }
    for (size_t k = 0; k < a.keys.size(); ++k) {
        const RegistryFile::Key& x = a.keys[k];
        const RegistryFile::Key& y = b.keys[k];
        const bool toolKey = EqualIgnoringCase(x.path, kSettingsKeyPath);
        auto skipped = [&](const SettingValue& v) {
            return toolKey && !toolValue.empty() && EqualIgnoringCase(v.name, toolValue);
        };
        std::vector<const SettingValue*> xs, ys;
        for (const SettingValue& v : x.values.values) {
            if (!skipped(v)) {
                xs.push_back(&v);
            }
        }
        for (const SettingValue& v : y.values.values) {
            if (!skipped(v)) {
                ys.push_back(&v);
            }
        }
        if (x.path != y.path || xs.size() != ys.size()) {
            return false;
        }
        for (size_t i = 0; i < xs.size(); ++i) {
            if (!SameValue(*xs[i], *ys[i])) {
                return false;
            }
        }
    }
    return true;
}

// A registry export has "REGEDIT4" on its first line, after a byte-order mark and before spaces
// or a carriage return; an empty file holds nothing to keep.
bool WritableText(std::string_view text) {
    if (text.empty()) {
        return true;
    }
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    constexpr std::string_view kSpace = " \t\r";
    const std::string_view first = text.substr(0, text.find('\n'));
    const size_t from = first.find_first_not_of(kSpace);
    return from != std::string_view::npos &&
           first.substr(from, first.find_last_not_of(kSpace) - from + 1) == "REGEDIT4";
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Check(file.good(), "the settings file cannot be read back");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A folder of this run's own, removed when the fuzzer ends.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "vm430-fuzz-XXXXXX").string();
        Check(mkdtemp(name.data()) != nullptr, "no scratch folder");
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

const std::string& SettingsPath() {
    static const ScratchFolder folder;
    static const std::string path = folder.Path() + "/settings.reg";
    return path;
}

// Stores one of the tool's values into the file as it is and checks what that did to it.
template <typename Write, typename Holds>
RegistryFile CheckWrite(FileSettingsStore& store, const RegistryFile& before, std::string_view name,
                        Write write, Holds holds) {
    Check(write(), "a value could not be stored in a readable file");
    const std::string written = Contents(store.FilePath());
    Check(write() && Contents(store.FilePath()) == written,
          "storing the same value again changed the file");
    const RegistryFile after = RegistryFile::Parse(written);
    RegistryFile rest = after;
    if (before.FindKey(kSettingsKeyPath) == nullptr) {
        // A file without the tool's key gets it behind its other keys, with the one value.
        Check(!rest.keys.empty() && rest.keys.back().path == kSettingsKeyPath &&
                  rest.keys.back().values.values.size() == 1,
              "the tool's key was not added behind the others");
        rest.keys.pop_back();
    }
    Check(SameExcept(before, rest, name), "storing a value changed other keys or values");
    const std::optional<SettingsKey> key = store.ReadKey();
    Check(key.has_value(), "the tool's key is gone after a write");
    const SettingValue* value = key->Find(name);
    Check(value != nullptr && holds(*value), "a stored value does not read back");
    return after;
}

void CheckSettingsText(std::string_view text) {
    const RegistryFile parsed = RegistryFile::Parse(text);
    const RegistryFile again = RegistryFile::Parse(parsed.Format());
    Check(SameExcept(parsed, again), "a written file does not read back the same");

    {
        std::ofstream file(SettingsPath(), std::ios::binary | std::ios::trunc);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        Check(file.good(), "cannot write the settings file");
    }
    // What the window reads at its start: the tool's key as the parser sees it.
    FileSettingsStore store(SettingsPath());
    const std::optional<SettingsKey> key = store.ReadKey();
    const RegistryFile::Key* parsedKey = parsed.FindKey(kSettingsKeyPath);
    Check(key.has_value() == (parsedKey != nullptr),
          "the store and the parser disagree on the key");

    const uint32_t port = static_cast<uint32_t>(text.size() * 2654435761u);
    const std::string_view languages[] = {"English", "ChineseGB", "ChineseBIG5", "\"\\ 中文 \\"};
    const std::string_view language = languages[text.size() % std::size(languages)];
    if (!WritableText(text)) {
        Check(!key.has_value(), "a file that is not a registry export gave settings");
        Check(!store.WriteInteger(kScanCommNo, port) && !store.WriteText(kLanguageFlag, language),
              "a file that is not a registry export was written");
        Check(Contents(SettingsPath()) == text, "a file that is not ours was changed");
        return;
    }
    const RegistryFile withPort = CheckWrite(
        store, parsed, kScanCommNo, [&] { return store.WriteInteger(kScanCommNo, port); },
        [&](const SettingValue& v) {
            return v.kind == SettingValue::Kind::Integer && v.integer == port;
        });
    CheckWrite(
        store, withPort, kLanguageFlag, [&] { return store.WriteText(kLanguageFlag, language); },
        [&](const SettingValue& v) {
            return v.kind == SettingValue::Kind::Text && v.text == language;
        });
}

}  // namespace
}  // namespace vm430::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vm430::fuzz::CheckSettingsText({reinterpret_cast<const char*>(data), size});
    return 0;
}
