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
#include <functional>
#include <map>
#include <optional>
#include <span>

#include "AppState.h"
#include "Controls.h"
#include "FirmwareFile.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "ModuleSession.h"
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

    // Module operations (src/ops).
    void btnScanClick();
    void sbExciterDelayChange();
    void sbExciterIDChange();
    void btnSetExciterClick();
    void btnSetFactoryClick();
    void btnWriteUserClick();
    void btnUserClearClick();
    void btnUserPINClick();
    void sbUserBankChange();

    // Firmware update (src/firmware).
    void btnFileClick();
    void btnFirmwareClick();
    // Reads the file named in edFile into firmware; true when it carries the magic.
    bool LoadFirmwareFile();

    // Shared with the operations.
    void SetBusy(bool on);
    void SaveScanCommNo();
    void SaveLanguageFlag();
    QString Text(Msg row) const;  // a message in the current language
    void CentreOnScreen();

    Platform platform;
    AppState& state;
    ModuleSession session;
    QString ModuleSN;
    LoadedFirmware firmware;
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
    QLineEdit* edExciterID;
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
    // Ports that exist but would not open during the last scan, and why.
    using PortRefusals = std::map<int, OpenError>;
    // The texts of an operation that needs a session.
    struct OperationTexts {
        Msg progress;
        Msg success;
        Msg failure;
    };
    // The frame of every operation after a scan: refused without a session, otherwise the port
    // opened around the work, and the outcome shown. valuesUsable is asked before the port opens.
    void RunOnModule(const OperationTexts& texts, const std::function<Status()>& work,
                     const std::function<bool()>& valuesUsable = {});
    void ShowOutcome(bool success, Msg text);
    void Pause(uint32_t ms);
    QString PortText(int32_t commNo) const;  // " : #" and the number

    // Discovery.
    void ClearModuleDisplay();
    bool FindModule(PortRefusals& refusals);
    bool OpenForScan(int32_t commNo, PortRefusals& refusals);
    bool AskSerialNumber(int32_t commNo, int attempts);
    void ShowSerialNumber(const std::string& serialNumber);
    bool ReadVersionAndReadBack();
    void ShowVersion(const std::string& version);
    void ShowPortTip(const PortRefusals& refusals);

    // Read-back.
    bool ReadBack();
    void EndSession();
    bool ReadExciterParameters();
    void ShowExciterReading(const ExciterReading& reading, bool enabledRead);
    bool UserPageVisible() const;
    bool ReadUserLists();
    void ListEntry(QListWidget* list, uint8_t index, const Field16& text);

    // Exciter, factory default, user data.
    std::optional<ExciterSettings> ExciterSettingsShown() const;
    void ShowFactoryValues();

    // Firmware update.
    enum class FileVerdict { Loaded, NoPath, Unreadable, NoMagic, NoImage };
    bool ReadChosenFile();
    FileVerdict ReadFirmwareInto(LoadedFirmware& image);
    void ShowLoadFailure(FileVerdict verdict);
    bool FileFitForUpdate();
    void FlashFailure(Msg text);
    void SendModuleToBootLoader();
    void DownloadFirmware();
    bool DownloadWithRetries();
    bool DownloadImage();
    void StartUpdatedApplication();
    int32_t CallLibrary(const std::function<int32_t()>& call);
    void ShowUpdateProgress(const char* dots);

    void BuildTop();
    void BuildParameterPage();
    void BuildFirmwarePage();
    void BuildUserPage();
    void BuildBottom();
    void ConnectHandlers();
    void ReadSettings();
    void SwitchLanguage(LanguageIndex language);

    bool exitRequested_ = false;
    // While an operation runs the window takes no input; it is not disabled, so it keeps its look.
    InputBlock inputBlock_;
    // What the port tooltip lists, kept to word it again in another language.
    PortRefusals portRefusals_;
};

}  // namespace vm430
