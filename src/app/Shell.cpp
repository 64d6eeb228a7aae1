// The window's life: creation, the busy state with its blinking lamp, and the only way out.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::FormCreate() {
    state.CommNo = 0;
    state.LanguageName = kLanguageNames[English];
    state.LanguageIndex = English;
    ReadSettings();
    ShowPortTip({});
    // No close button and no maximise box: Exit is the one way to end the tool.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    state.SessionReady = false;
    pcDefault->setCurrentWidget(tsParameter);
}

void TfrmModule::CentreOnScreen() {
    const QRect available = screen()->availableGeometry();
    move(available.center() - QPoint(width() / 2, height() / 2));
}

void TfrmModule::SetBusy(bool on) {
    if (on) {
        tmrBusy->start();
        inputBlock_.Begin();
    } else {
        inputBlock_.End();
        tmrBusy->stop();
    }
}

void TfrmModule::tmrBusyTimer() {
    if (BlinkPhase == 1) {
        BlinkPhase = 0;
        shComm->SetColour(kLampYellow);
    } else {
        BlinkPhase = 1;
        shComm->SetColour(kLampRed);
    }
}

void TfrmModule::btnExitClick() {
    exitRequested_ = true;
    close();
}

void TfrmModule::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the task bar is not shown anew.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TfrmModule::closeEvent(QCloseEvent* event) {
    if (exitRequested_) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrmModule::keyPressEvent(QKeyEvent* event) {
    // Enter that no other button took presses the default button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        btnScan->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace vm430
