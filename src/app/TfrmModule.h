#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include "AppState.h"
#include "Controls.h"
#include "MessageTable.h"
#include "Platform.h"

namespace vm430 {

// The tool's one window. Its controls and handlers carry the names the whole tool uses; the
// handlers of the module operations live in src/ops, one file per operation.
class TfrmModule final : public QWidget {
public:
    TfrmModule(Platform platform, AppState& state);

    // Window events.
    void FormCreate();
    void FormShow();
    void tmrBusyTimer();
    void btnExitClick();
    void btnEngClick();
    void btnGBClick();
    void btnBIG5Click();

    // Shared with the operations.
    void SetBusy(bool on);
    void SaveScanCommNo();
    void SaveLanguageFlag();
    QString Text(Msg row) const;  // a message in the current language
    void CentreOnScreen();

    Platform platform;
    AppState& state;
    QString ModuleSN;
    int BlinkPhase = 0;  // phase of tmrBusy: 1 after a red tick, 0 after a yellow one

    // Top of the window.
    Panel* pnMsg;
    LampShape* shComm;
    Panel* pnSerial;
    Panel* pnVersion;
    QPushButton* btnScan;
    QGroupBox* gbDefault;
    QTabWidget* pcDefault;

    // Parameter page.
    QWidget* tsParameter;
    QLabel* lblExciterDelay;
    ScrollBar* sbExciterDelay;
    Panel* pnExciterDelay;
    QLabel* lbMs;
    QLabel* lblExciterID;
    ScrollBar* sbExciterID;
    Panel* pnExciterID;
    QLabel* Label2;
    QCheckBox* chkExciterEn;
    QPushButton* btnSetExciter;
    QPushButton* btnSetFactory;

    // Firmware page.
    QWidget* tsFirmware;
    QPushButton* btnFile;
    QLineEdit* edFile;
    QProgressBar* pbFirmware;
    QPushButton* btnFirmware;
    OpenDialog odFile;

    // User-data page.
    QWidget* tsUser;
    QLabel* lblUserBank;
    ScrollBar* sbUserBank;
    Panel* pnUserBank;
    QLabel* lblUserPIN;
    QLineEdit* edUserPIN;
    QLineEdit* edUserData;
    QPushButton* btnWriteUser;
    QPushButton* btnUserClear;
    QLabel* Label1;
    QLineEdit* edUserSetPIN;
    QPushButton* btnUserPIN;
    QListWidget* lstUserData;
    QListWidget* lstPexoraData;

    // Bottom of the window.
    QPushButton* btnEng;
    QPushButton* btnGB;
    QPushButton* btnBIG5;
    QPushButton* btnExit;
    QTimer* tmrBusy;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildTop();
    void BuildParameterPage();
    void BuildFirmwarePage();
    void BuildUserPage();
    void BuildBottom();
    void ConnectHandlers();
    void ReadSettings();
    void SwitchLanguage(LanguageIndex language);

    bool exitRequested_ = false;
};

}  // namespace vm430
