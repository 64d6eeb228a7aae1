// Scan Module: find the module on the port used last, else on COM1 to COM16, show its S/N and
// version, and read it back into the window.
#include "ModuleText.h"
#include "OperationFrame.h"
#include "SerialPortNames.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr uint32_t kAfterVersionMs = 10;

}  // namespace

// Input is blocked from the click to the closing beep, around the busy state and its lamp.
void TfrmModule::btnScanClick() {
    WaitCursor cursor;
    const BlockedInput blocked(inputBlock_);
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
        const bool found = AskSerialNumber(state.CommNo, kStoredPortScanAttempts);
        session.Close();
        if (found) {
            return true;
        }
    }
    for (int32_t port = kFirstComPort; port <= kLastComPort; ++port) {
        if (!OpenForScan(port, refusals)) {
            continue;
        }
        const bool found = AskSerialNumber(port, kScanAttempts);
        if (found) {
            state.CommNo = port;
            SaveScanCommNo();
        }
        session.Close();
        if (found) {
            return true;
        }
    }
    return false;
}

bool TfrmModule::OpenForScan(int32_t commNo, PortRefusals& refusals) {
    const Status opened = session.Open(commNo);
    if (!opened && opened.reason() == Reason::PortDenied) {
        refusals[commNo] = OpenError::AccessDenied;
    } else if (!opened && opened.reason() == Reason::PortInUse) {
        refusals[commNo] = OpenError::InUse;
    }
    return opened.ok();
}

bool TfrmModule::AskSerialNumber(int32_t commNo, int attempts) {
    pnMsg->setText(Text(Msg::ScanCom) + PortText(commNo));
    platform.pump.ProcessMessages();
    const Result<std::string> serialNumber = session.ReadSerialNumber(attempts);
    if (serialNumber) {
        ShowSerialNumber(*serialNumber);
    }
    return serialNumber.ok();
}

void TfrmModule::ShowSerialNumber(const std::string& serialNumber) {
    ModuleSN = TextFromModule(serialNumber);
    pnSerial->setText(Text(Msg::SerialNumber) + QStringLiteral(" : ") + ModuleSN);
}

// The version, then the read-back on the same open port; true when the information is complete.
bool TfrmModule::ReadVersionAndReadBack() {
    if (!session.Open(state.CommNo)) {
        return false;
    }
    bool complete = false;
    if (const Result<std::string> version = session.ReadVersion()) {
        ShowVersion(*version);
        Pause(kAfterVersionMs);
        platform.pump.ProcessMessages();
        complete = ReadBack();
    }
    session.Close();
    return complete;
}

void TfrmModule::ShowVersion(const std::string& version) {
    pnVersion->setText(Text(Msg::Version) + QStringLiteral(" : ") + TextFromModule(version));
}

}  // namespace vm430
