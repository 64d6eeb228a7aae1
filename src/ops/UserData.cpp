// The user-data page: the bank display, and Write User Data, Clear User Data and Set User PIN.
// The lists show what the last scan read; these operations never change them.
#include "Crypto.h"
#include "ModuleText.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::sbUserBankChange() {
    pnUserBank->setText(QString::asprintf("%04d", sbUserBank->value()));
}

// The current PIN goes with the record; the fields' clear text does not outlive the call.
void TfrmModule::btnWriteUserClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError}, [this] {
        Field16 pin = TextField16(edUserPIN->text());
        Field16 record = TextField16(edUserData->text());
        const Status written = session.WriteUserData(pin, record);
        SecureWipe(pin);
        SecureWipe(record);
        return written;
    });
}

void TfrmModule::btnUserClearClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError},
                [this] { return session.ClearUserData(); });
}

void TfrmModule::btnUserPINClick() {
    RunOnModule({Msg::SetModule, Msg::SetOk, Msg::SetError}, [this] {
        Field16 pin = TextField16(edUserSetPIN->text());
        const Status set = session.SetUserPin(pin);
        SecureWipe(pin);
        return set;
    });
}

}  // namespace vm430
