// Set Factory Default: the module restores its factory values, and the exciter controls show
// them without reading them back.
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::btnSetFactoryClick() {
    RunOnModule({Msg::SetFactoryDefault, Msg::SetFactoryDefaultOk, Msg::SetFactoryDefaultError},
                [this] {
                    ShowFactoryValues();
                    return session.FactoryDefault();
                });
}

// The factory ID is the S/N's characters 5 to 8 as they are; they stand whatever the outcome.
void TfrmModule::ShowFactoryValues() {
    sbExciterDelay->setValue(exciter::kFactoryDelay);
    pnExciterID->setText(ModuleSN.mid(4, 4));
    chkExciterEn->setChecked(false);
}

}  // namespace vm430
