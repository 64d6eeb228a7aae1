// The user-data page: the bank display, and Write User Data, Clear User Data and Set User PIN.
// The lists show what the last scan read; these operations never change them.
#include "ModuleProtocol.h"
#include "ModuleText.h"
#include "OperationFrame.h"
#include "SecureWipe.h"
#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::sbUserBankChange() {
    pnUserBank->setText(QString::asprintf("%04d", sbUserBank->value()));
}

void TfrmModule::btnWriteUserClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError},
                [this] { return TwoAttempts([this] { return SendUserRecord(); }); });
}

void TfrmModule::btnUserClearClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError},
                [this] { return TwoAttempts([this] { return SendClearUserData(); }); });
}

void TfrmModule::btnUserPINClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError},
                [this] { return TwoAttempts([this] { return SendUserPin(); }); });
}

// Each attempt reads the edit boxes afresh: the current PIN, then the record, each its own block.
bool TfrmModule::SendUserRecord() {
    std::array<uint8_t, 32> payload{};
    std::array<uint8_t, 16> pin = TextField16(edUserPIN->text());
    std::array<uint8_t, 16> record = TextField16(edUserData->text());
    std::copy(pin.begin(), pin.end(), payload.begin());
    std::copy(record.begin(), record.end(), payload.begin() + 16);
    SecureWipe(pin);
    SecureWipe(record);
    cipher.AesEncrypt(payload, 32);
    return TransactExpecting(answer::kAcknowledged, command::kWriteUserData, 0x00, payload);
}

bool TfrmModule::SendUserPin() {
    std::array<uint8_t, 16> payload = TextField16(edUserSetPIN->text());
    cipher.AesEncrypt(payload, 16);
    return TransactExpecting(answer::kAcknowledged, command::kSetUserPin, 0x00, payload);
}

bool TfrmModule::SendClearUserData() {
    return TransactExpecting(answer::kAcknowledged, command::kClearUserData, 0x00, kClearCode);
}

}  // namespace vm430
