#include <QApplication>
#include <QDirIterator>
#include <QIcon>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

#include "DesktopSession.h"
#include "RealPlatform.h"
#include "TfrmModule.h"

namespace {

constexpr const char* kApplicationTitle = "VM430-QA7 Tools";

void ShowStartError(const char* what) {
    if (QApplication::instance() != nullptr) {
        QMessageBox::critical(nullptr, QString::fromLatin1(kApplicationTitle),
                              QString::fromLocal8Bit(what));
    } else {
        std::fprintf(stderr, "%s: %s\n", kApplicationTitle, what);
    }
}

// Every size of the icon built into the program.
QIcon WindowIcon() {
    QIcon icon;
    QDirIterator sizes(QStringLiteral(":/icons"), {QStringLiteral("vm430-qa7-tools.png")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (sizes.hasNext()) {
        icon.addFile(sizes.next());
    }
    return icon;
}

}  // namespace

int main(int, char** argv) {
    // Qt would abort with advice to reinstall; the cause is simpler than that.
    if (!vm430::HasGraphicalSession()) {
        std::fputs(
            "vm430-qa7-tools: needs a graphical session, and neither DISPLAY nor WAYLAND_DISPLAY "
            "is set\n",
            stderr);
        return 1;
    }
    const vm430::PrivateRuntimeFolder runtime;
    // The tool takes no command-line arguments: the toolkit is not shown any either.
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    vm430::AppState state;
    std::unique_ptr<QApplication> application;
    try {
        application = std::make_unique<QApplication>(argc, args);
        QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
        // Wayland shows the icon of the menu entry of this name.
        QGuiApplication::setDesktopFileName(QStringLiteral("vm430-qa7-tools"));
        QApplication::setWindowIcon(WindowIcon());
        vm430::MachineServices machine;
        vm430::DesktopServices desktop(machine.clock);
        vm430::TfrmModule frmModule(vm430::WindowPlatform(machine, desktop), state);
        frmModule.CentreOnScreen();
        frmModule.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowStartError(error.what());
    }
    return 0;
}
