#pragma once

#include <QStringList>

#include "FileDialog.h"

namespace vm430 {

// The toolkit's file-open dialog.
class QtFileDialog final : public FileDialog {
public:
    std::optional<QString> PickFile(const QString& filter) override;
};

// "Firmware files (*.ZFW)|*.ZFW" -> "Firmware files (*.ZFW)": the pairs of a filter as the
// toolkit's dialog lists them, each with its own patterns.
QStringList ToDialogFilters(const QString& filter);

}  // namespace vm430
