#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <memory>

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

}  // namespace

int main(int, char** argv) {
    // The tool takes no command-line arguments: the toolkit is not shown any either.
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    vm430::AppState state;
    std::unique_ptr<QApplication> application;
    try {
        application = std::make_unique<QApplication>(argc, args);
        QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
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
