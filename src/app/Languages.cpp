// The three language buttons and the caption refresh that relabels the window.
#include "TfrmModule.h"

namespace vm430 {

// Looks the row up in the column of the current language, so every caption follows
// state.LanguageIndex, which must stay within 0..2.
QString TfrmModule::Text(Msg row) const {
    return MessageText(row, state.LanguageIndex);
}

void TfrmModule::btnEngClick() {
    SwitchLanguage(English);
}

void TfrmModule::btnGBClick() {
    SwitchLanguage(ChineseGB);
}

void TfrmModule::btnBIG5Click() {
    SwitchLanguage(ChineseBIG5);
}

// The state changes before SaveLanguageFlag, which stores state.LanguageName. FormShow then
// relabels every control, and ShowPortTip rebuilds the tooltip in the new language from the
// refusals it kept from the last scan.
void TfrmModule::SwitchLanguage(LanguageIndex language) {
    state.LanguageIndex = language;
    state.LanguageName = kLanguageNames[language];
    SaveLanguageFlag();
    FormShow();
    ShowPortTip(portRefusals_);
}

// Puts the message panel and the serial and version panels back to their blank captions, so a
// language switch also clears what a scan showed; the user tab is hidden again on every call.
void TfrmModule::FormShow() {
    pcDefault->setTabVisible(pcDefault->indexOf(tsUser), false);
    setWindowTitle(Text(Msg::ToolsTitle));
    pnMsg->setText(Text(Msg::StartScanModule));
    pnSerial->setText(Text(Msg::SerialNumber) + QStringLiteral(" : ________"));
    pnVersion->setText(Text(Msg::Version) + QStringLiteral(" : ________________"));
    btnScan->setText(Text(Msg::ScanModule));
    lblExciterDelay->setText(Text(Msg::ExciterDelay));
    lblExciterID->setText(Text(Msg::ExciterID));
    chkExciterEn->setText(Text(Msg::ExciterEnabled));
    pcDefault->setTabText(pcDefault->indexOf(tsParameter), Text(Msg::ParameterSetting));
    pcDefault->setTabText(pcDefault->indexOf(tsFirmware), Text(Msg::UpdateFirmwarePage));
    pcDefault->setTabText(pcDefault->indexOf(tsUser), Text(Msg::UserData));
    btnExit->setText(Text(Msg::Exit));
    btnWriteUser->setText(Text(Msg::WriteUserData));
    btnUserClear->setText(Text(Msg::ClearUserData));
    btnUserPIN->setText(Text(Msg::SetUserPin));
    btnSetExciter->setText(Text(Msg::SetExciter));
    btnSetFactory->setText(Text(Msg::SetFactoryDefault));
    btnFile->setText(Text(Msg::SelectFirmwareFile));
    btnFirmware->setText(Text(Msg::UpdateFirmware));
}

}  // namespace vm430
