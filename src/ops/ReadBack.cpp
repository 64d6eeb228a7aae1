// The second half of a scan, on the port the scan left open: the session key, the exciter
// parameters and, while their page can be seen, the user data and Pexora lists.
#include "ModuleText.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

QString HexByte(uint8_t value) {
    return QString::asprintf("%02X", value);
}

}  // namespace

// True when the information is complete. The session stands once the exciter parameters are
// read, even when a Pexora entry could not be.
bool TfrmModule::ReadBack() {
    if (!session.AgreeKey() || !ReadExciterParameters()) {
        return false;
    }
    bool complete = true;
    if (UserPageVisible()) {
        complete = ReadUserLists();
    }
    if (complete) {
        pnMsg->setText(Text(Msg::GetModuleInfoOk) + PortText(state.CommNo) + QStringLiteral(")"));
    }
    platform.pump.ProcessMessages();
    state.SessionReady = true;
    return complete;
}

// The flag goes, and the key with it: nothing of an ended session stays in memory.
void TfrmModule::EndSession() {
    state.SessionReady = false;
    session.EndSession();
}

// What was read is shown even when a later read fails and ends the scan.
bool TfrmModule::ReadExciterParameters() {
    ExciterReading reading;
    const Status read = session.ReadExciter(reading);
    ShowExciterReading(reading, read.ok());
    return read.ok();
}

// An answer without its one data byte leaves its control as it was; the enable box, once its
// read went through, is then unchecked.
void TfrmModule::ShowExciterReading(const ExciterReading& reading, bool enabledRead) {
    if (reading.delay) {
        sbExciterDelay->setValue(*reading.delay);
    }
    if (reading.idLow) {
        const QString high = reading.idHigh ? HexByte(*reading.idHigh) : QString();
        pnExciterID->setText(high + HexByte(*reading.idLow));
    }
    if (enabledRead) {
        chkExciterEn->setChecked(reading.enabled == uint8_t{1});
    }
}

bool TfrmModule::UserPageVisible() const {
    return pcDefault->isTabVisible(pcDefault->indexOf(tsUser));
}

// A bank that cannot be read ends the bank list only; an entry that cannot be read makes the
// information incomplete.
bool TfrmModule::ReadUserLists() {
    for (uint8_t bank = 0; bank < kUserBanks; ++bank) {
        const Result<Field16> text = session.ReadUserBank(bank);
        if (!text) {
            break;
        }
        ListEntry(lstUserData, bank, *text);
    }
    for (uint8_t entry = 0; entry < kPexoraEntries; ++entry) {
        const Result<Field16> text = session.ReadPexora(entry);
        if (!text) {
            return false;
        }
        ListEntry(lstPexoraData, entry, *text);
    }
    return true;
}

void TfrmModule::ListEntry(QListWidget* list, uint8_t index, const Field16& text) {
    list->addItem(QString::asprintf("(%02d)", index + 1) + QStringLiteral(" ") +
                  TextFromModule(text));
}

}  // namespace vm430
