// The settings file on Windows, where the tool keeps its settings in the registry and a file
// store serves only the tests.
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "SettingsFile.h"

namespace vm430 {

SettingsFileText ReadSettingsFile(const QString& path, size_t maxBytes) {
    if (!QFileInfo::exists(path)) {
        return {SettingsFileText::State::Missing, {}};
    }
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {SettingsFileText::State::Unreadable, {}};
    }
    const QByteArray bytes = file.read(static_cast<qint64>(maxBytes) + 1);
    if (file.error() != QFileDevice::NoError || static_cast<size_t>(bytes.size()) > maxBytes) {
        return {SettingsFileText::State::Unreadable, {}};
    }
    return {SettingsFileText::State::Read, bytes.toStdString()};
}

bool ReplaceSettingsFile(const QString& path, std::string_view bytes) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        return false;
    }
    if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

}  // namespace vm430
