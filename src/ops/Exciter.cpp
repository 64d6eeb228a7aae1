// The exciter parameters: their displays, and Set Exciter, which stores the values shown in
// the module.
#include <algorithm>

#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

}  // namespace

void TfrmModule::sbExciterDelayChange() {
    pnExciterDelay->setText(QString::number(sbExciterDelay->value() * exciter::kDelayUnitMs));
}

void TfrmModule::sbExciterIDChange() {
    pnExciterID->setText(QString::asprintf("%04X", sbExciterID->value()));
}

void TfrmModule::btnSetExciterClick() {
    RunOnModule(
        {Msg::SetExciter, Msg::SetExciterOk, Msg::SetExciterError},
        [this] { return session.WriteExciter(*ExciterSettingsShown()); },
        [this] { return ExciterSettingsShown().has_value(); });
}

// The ID's value of record is the panel, not its scroll bar; it must be four hexadecimal digits.
std::optional<ExciterSettings> TfrmModule::ExciterSettingsShown() const {
    const QString id = pnExciterID->text();
    if (id.size() != 4 || !std::all_of(id.begin(), id.end(), IsHexDigit)) {
        return std::nullopt;
    }
    return ExciterSettings{static_cast<uint8_t>(sbExciterDelay->value()),
                           static_cast<uint16_t>(id.toUInt(nullptr, 16)),
                           chkExciterEn->isChecked()};
}

}  // namespace vm430
