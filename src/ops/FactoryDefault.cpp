// Set Factory Default: the module restores its factory values, and the exciter controls show
// them without reading them back.
#include "ModuleProtocol.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr uint32_t kBeforeCommandMs = 50;
constexpr int kFactoryDelay = 30;

}  // namespace

void TfrmModule::btnSetFactoryClick() {
    RunOnModule({Msg::SetFactoryDefault, Msg::SetFactoryDefaultOk, Msg::SetFactoryDefaultError},
                [this] {
                    ShowFactoryValues();
                    return TwoAttempts([this] { return SendFactoryDefault(); });
                });
}

// The factory ID is the S/N's characters 5 to 8 as they are; they stand whatever the outcome.
void TfrmModule::ShowFactoryValues() {
    sbExciterDelay->setValue(kFactoryDelay);
    pnExciterID->setText(ModuleSN.mid(4, 4));
    chkExciterEn->setChecked(false);
}

bool TfrmModule::SendFactoryDefault() {
    Pause(kBeforeCommandMs);
    return TransactExpecting(answer::kAcknowledged, command::kFactory, kFactoryDefaultSub,
                             kFactoryCode);
}

}  // namespace vm430
