// The second half of a scan, on the port the scan left open: the session key, the exciter
// parameters and, while their page can be seen, the user data and Pexora lists.
#include <algorithm>

#include "ModuleProtocol.h"
#include "ModuleText.h"
#include "OperationFrame.h"
#include "SecureWipe.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr uint32_t kCommandPauseMs = 50;
constexpr uint32_t kEntryPauseMs = 20;
constexpr uint32_t kEntryRetryPauseMs = 200;

QString HexByte(uint8_t value) {
    return QString::asprintf("%02X", value);
}

}  // namespace

// True when the information is complete. The session stands once the exciter parameters are
// read, even when a Pexora entry could not be.
bool TfrmModule::ReadBack() {
    if (!AgreeSessionKey() || !ReadExciterParameters()) {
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

// The module's half first, then ours; the key schedule changes only once the module took ours.
bool TfrmModule::AgreeSessionKey() {
    Pause(kCommandPauseMs);
    if (!Transact(command::kModuleKeyHalf, 0x00)) {
        return false;
    }
    std::copy_n(link.RxBuf.begin() + 4, 8, cipher.SessionKey.begin());
    const std::span<uint8_t> hostHalf = std::span(cipher.SessionKey).subspan(8);
    if (!platform.random.Fill(hostHalf)) {
        return false;
    }
    Pause(kCommandPauseMs);
    const bool taken = Transact(command::kHostKeyHalf, 0x00, hostHalf);
    // Shorter commands after it would leave our half standing in the transmit buffer.
    SecureWipe(std::span(link.TxBuf).subspan(2, hostHalf.size()));
    if (!taken) {
        return false;
    }
    cipher.AesSetKey(cipher.SessionKey.data());
    return true;
}

// The flag goes, and the key with it: nothing of an ended session stays in memory.
void TfrmModule::EndSession() {
    state.SessionReady = false;
    cipher.Wipe();
}

// An answer of another length leaves its control as it was; a failed transaction ends the scan.
bool TfrmModule::ReadExciterParameters() {
    Pause(kCommandPauseMs);
    if (!Transact(command::kExciter, exciter::kDelay)) {
        return false;
    }
    if (link.RxCount == answer::kOneByte) {
        sbExciterDelay->setValue(link.RxBuf[4]);
    }
    Pause(kCommandPauseMs);
    if (!Transact(command::kExciter, exciter::kIdHigh)) {
        return false;
    }
    const QString high = link.RxCount == answer::kOneByte ? HexByte(link.RxBuf[4]) : QString();
    Pause(kCommandPauseMs);
    if (!Transact(command::kExciter, exciter::kIdLow)) {
        return false;
    }
    if (link.RxCount == answer::kOneByte) {
        pnExciterID->setText(high + HexByte(link.RxBuf[4]));
    }
    Pause(kCommandPauseMs);
    if (!Transact(command::kExciter, exciter::kEnabled)) {
        return false;
    }
    chkExciterEn->setChecked(link.RxCount == answer::kOneByte && link.RxBuf[4] == 1);
    return true;
}

bool TfrmModule::UserPageVisible() const {
    return pcDefault->isTabVisible(pcDefault->indexOf(tsUser));
}

// A bank that cannot be read ends the bank list only; an entry that cannot be read makes the
// information incomplete.
bool TfrmModule::ReadUserLists() {
    for (uint8_t bank = 0; bank < kUserBanks; ++bank) {
        if (!ListEncryptedEntry(command::kUserBank, bank, lstUserData)) {
            break;
        }
    }
    for (uint8_t entry = 0; entry < kPexoraEntries; ++entry) {
        if (!ListEncryptedEntry(command::kPexoraEntry, entry, lstPexoraData)) {
            return false;
        }
    }
    return true;
}

// The 16 bytes after the header are decrypted whatever the answer's length.
bool TfrmModule::ListEncryptedEntry(uint8_t command, uint8_t index, QListWidget* list) {
    Pause(kEntryPauseMs);
    platform.pump.ProcessMessages();
    if (!Transact(command, index)) {
        Pause(kEntryRetryPauseMs);
        if (!Transact(command, index)) {
            return false;
        }
    }
    const std::span<uint8_t> block = std::span(link.RxBuf).subspan(4, 16);
    cipher.AesDecrypt(block, 16);
    list->addItem(QString::asprintf("(%02d)", index + 1) + QStringLiteral(" ") +
                  TextFromModule(block));
    return true;
}

}  // namespace vm430
