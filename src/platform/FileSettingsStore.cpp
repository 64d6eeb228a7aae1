/*
 * Keeps one settings key in a registry-export text file. Reads parse the whole file and pick the
 * key at keyPath_. Writes re-read the file, change or add one value under that key, and replace
 * the file through QSaveFile. Any open, size or parse failure yields no key, or a failed write.
 */
#include "FileSettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vm430 {

namespace {

// Far more than the two values ever need; a larger file is not ours to interpret.
constexpr qint64 kMaxFileBytes = 1 << 20;

}  // namespace

FileSettingsStore::FileSettingsStore(QString filePath, std::string_view keyPath)
    : filePath_(std::move(filePath)), keyPath_(keyPath) {}

std::optional<RegistryFile> FileSettingsStore::ReadFile() const {
    QFile file(filePath_);
    // The size check rejects a large file before reading. The read then asks for one byte more
    // than the cap, so a file that grew after the check is still caught below.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    return RegistryFile::Parse(
        std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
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
    // A missing file starts out empty, so the first write creates it.
    std::optional<RegistryFile> file = RegistryFile{};
    if (QFileInfo::exists(filePath_)) {
        // Never replace a file we could not read: its other contents would be lost.
        file = ReadFile();
        if (!file) {
            return false;
        }
    }
    SettingValue& stored = file->FindOrAddKey(keyPath_).values.FindOrAdd(value.name);
    // The name is kept as it was found, while kind, integer and text come from value.
    stored = SettingValue{
        .name = stored.name, .kind = value.kind, .integer = value.integer, .text = value.text};

    // The folder is made first because QSaveFile cannot open in a missing one; if mkpath fails,
    // the open below fails.
    QDir().mkpath(QFileInfo(filePath_).absolutePath());
    QSaveFile out(filePath_);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    const std::string text = file->Format();
    if (out.write(text.data(), static_cast<qint64>(text.size())) !=
        static_cast<qint64>(text.size())) {
        // Cancelling leaves the existing file as it was.
        out.cancelWriting();
        return false;
    }
    // Only commit puts the new file in place, so readers see the old file or the whole new one.
    return out.commit();
}

}  // namespace vm430
