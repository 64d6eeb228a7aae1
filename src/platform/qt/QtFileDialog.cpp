#include <QApplication>
#include <QFileDialog>

#include "QtFileDialog.h"

namespace vm430 {

namespace {

#ifdef _WIN32
constexpr bool kFileNamesIgnoreCase = true;
#else
constexpr bool kFileNamesIgnoreCase = false;
#endif

// Filters are written for a system that ignores the case of file names: "*.ZFW" must also
// find "update.zfw" where the system does not.
QString AnyCasePattern(const QString& pattern) {
    if (kFileNamesIgnoreCase) {
        return pattern;
    }
    QString any;
    for (const QChar c : pattern) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        any += lower == upper ? QString(c) : QStringLiteral("[%1%2]").arg(lower, upper);
    }
    return any;
}

}  // namespace

// Each filter shows its description as written and matches by the patterns in its last
// parentheses, which the dialog keeps out of sight.
QStringList ToDialogFilters(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = AnyCasePattern(pattern);
        }
        filters << QStringLiteral("%1 (%2)").arg(parts[i].trimmed(), patterns.join(u' '));
    }
    return filters;
}

std::optional<QString> QtFileDialog::PickFile(const QString& filter) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(ToDialogFilters(filter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

}  // namespace vm430
