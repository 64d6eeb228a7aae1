// Scan Module: find the module on the port used last, else on COM1 to COM16, show its S/N and
// version, and read it back into the window.
#include <algorithm>

#include "ModuleProtocol.h"
#include "ModuleText.h"
#include "OperationFrame.h"
#include "SerialPortNames.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr int kStoredPortAttempts = 3;
constexpr int kPortAttempts = 2;
constexpr int kVersionAttempts = 2;
constexpr uint32_t kCommandPauseMs = 50;
constexpr uint32_t kAfterVersionMs = 10;
constexpr int32_t kSerialNumberLength = 14;
constexpr size_t kSerialNumberChars = 8;
constexpr size_t kVersionChars = 16;

}  // namespace

void TfrmModule::btnScanClick() {
    WaitCursor cursor;
    platform.pump.ProcessMessages();
    SetBusy(true);
    ClearModuleDisplay();
    EndSession();

    PortRefusals refusals;
    if (!FindModule(refusals)) {
        SetBusy(false);
        shComm->SetColour(kLampRed);
        pnMsg->setText(Text(Msg::ModuleNotFind));
        ShowPortTip(refusals);
        platform.sound.Beep(kFailureHz, kOutcomeBeepMs);
        return;
    }
    ShowSerialNumber();
    ShowPortTip({});
    if (!ReadVersionAndReadBack()) {
        pnMsg->setText(Text(Msg::GetModuleInfoError) + PortText(state.CommNo) +
                       QStringLiteral(")"));
        SetBusy(false);
        shComm->SetColour(kLampRed);
        platform.sound.Beep(kFailureHz, kOutcomeBeepMs);
        return;
    }
    SetBusy(false);
    shComm->SetColour(kLampYellow);
    platform.sound.Beep(kSuccessHz, kOutcomeBeepMs);
}

void TfrmModule::ClearModuleDisplay() {
    pnMsg->setText(Text(Msg::ScanModule) + QStringLiteral(" (COM:1-16)...."));
    pnSerial->setText(Text(Msg::SerialNumber) + QStringLiteral(" : ________"));
    pnVersion->setText(Text(Msg::Version) + QStringLiteral(" : ________________"));
    lstUserData->clear();
    lstPexoraData->clear();
    pbFirmware->setValue(0);
    platform.pump.ProcessMessages();
}

// The port used last gets one attempt more; it is not stored again when the module is there.
bool TfrmModule::FindModule(PortRefusals& refusals) {
    if (state.CommNo > 0 && OpenForScan(state.CommNo, refusals)) {
        const bool found = AskSerialNumber(state.CommNo, kStoredPortAttempts);
        link.CloseComm();
        if (found) {
            return true;
        }
    }
    for (int32_t port = kFirstComPort; port <= kLastComPort; ++port) {
        if (!OpenForScan(port, refusals)) {
            continue;
        }
        const bool found = AskSerialNumber(port, kPortAttempts);
        if (found) {
            state.CommNo = port;
            SaveScanCommNo();
        }
        link.CloseComm();
        if (found) {
            return true;
        }
    }
    return false;
}

bool TfrmModule::OpenForScan(int32_t commNo, PortRefusals& refusals) {
    if (link.OpenComm(commNo, kLineSettings)) {
        return true;
    }
    if (link.LastOpenError() == OpenError::AccessDenied ||
        link.LastOpenError() == OpenError::InUse) {
        refusals[commNo] = link.LastOpenError();
    }
    return false;
}

bool TfrmModule::AskSerialNumber(int32_t commNo, int attempts) {
    pnMsg->setText(Text(Msg::ScanCom) + PortText(commNo));
    platform.pump.ProcessMessages();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        Pause(kCommandPauseMs);
        if (TransactExpecting(kSerialNumberLength, command::kSerialNumber, 0x00)) {
            return true;
        }
    }
    return false;
}

void TfrmModule::ShowSerialNumber() {
    ModuleSN = TextFromModule(std::span(link.RxBuf).subspan(4, kSerialNumberChars));
    pnSerial->setText(Text(Msg::SerialNumber) + QStringLiteral(" : ") + ModuleSN);
}

// The version, then the read-back on the same open port; true when the information is complete.
bool TfrmModule::ReadVersionAndReadBack() {
    if (!link.OpenComm(state.CommNo, kLineSettings)) {
        return false;
    }
    bool complete = false;
    for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
        Pause(kCommandPauseMs);
        if (!Transact(command::kVersion, 0x00)) {
            continue;
        }
        ShowVersion();
        Pause(kAfterVersionMs);
        platform.pump.ProcessMessages();
        complete = ReadBack();
        break;
    }
    link.CloseComm();
    return complete;
}

// Only the answer's own data bytes: a short answer's checksum and end byte are not text.
void TfrmModule::ShowVersion() {
    const auto dataBytes = static_cast<size_t>(std::max(link.RxCount - 6, 0));
    const auto text = std::span(link.RxBuf).subspan(4, std::min(dataBytes, kVersionChars));
    pnVersion->setText(Text(Msg::Version) + QStringLiteral(" : ") + TextFromModule(text));
}

}  // namespace vm430
