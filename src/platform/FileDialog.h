#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vm430 {

// Asks the user for an existing file. The filter has the form "Description|pattern[|...]".
class FileDialog {
public:
    virtual ~FileDialog() = default;
    virtual std::optional<QString> PickFile(const QString& filter) = 0;
};

class QtFileDialog final : public FileDialog {
public:
    std::optional<QString> PickFile(const QString& filter) override;
};

// "Firmware files (*.ZFW)|*.ZFW" -> "Firmware files (*.ZFW)": the pairs of a filter as the
// toolkit's dialog lists them, each with its own patterns.
QStringList ToDialogFilters(const QString& filter);

}  // namespace vm430
