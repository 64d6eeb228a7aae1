/*
 * Shows Qt's open dialog for one existing file, turning the pipe-separated filter text into Qt
 * name filters.
 */
#include <QApplication>
#include <QFileDialog>

#include "FileDialog.h"

namespace vm430 {

QStringList ToDialogFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts are taken in pairs, and a trailing odd part is ignored; "Images (*.bin)|*.bin;*.hex"
    // gives "Images (*.bin *.hex)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // Anything from the first parenthesis on is dropped, so the patterns are not shown twice.
        const QString description = parts[i].section(u'(', 0, 0).trimmed();
        const QString patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts).join(u' ');
        filters << QStringLiteral("%1 (%2)").arg(description, patterns);
    }
    return filters;
}

std::optional<QString> QtFileDialog::PickFile(const QString& filter) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(ToDialogFilters(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace vm430
