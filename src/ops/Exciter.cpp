// The exciter parameters: their displays, and Set Exciter, which stores the values shown in
// the module.
#include <algorithm>

#include "ModuleProtocol.h"
#include "OperationFrame.h"
#include "TfrmModule.h"

namespace vm430 {

namespace {

constexpr int kAttempts = 2;
constexpr uint32_t kBeforeDelayMs = 50;
constexpr uint32_t kBetweenParametersMs = 150;

bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

std::optional<uint8_t> HexPair(QStringView digits) {
    if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(digits.toUInt(nullptr, 16));
}

}  // namespace

void TfrmModule::sbExciterDelayChange() {
    pnExciterDelay->setText(QString::number(sbExciterDelay->value() * 10));
}

void TfrmModule::sbExciterIDChange() {
    pnExciterID->setText(QString::asprintf("%04X", sbExciterID->value()));
}

void TfrmModule::btnSetExciterClick() {
    RunOnModule(
        {Msg::SetExciter, Msg::SetExciterOk, Msg::SetExciterError},
        [this] { return SendExciterSettings(); },
        [this] { return ExciterSettingsShown().has_value(); });
}

// The ID's value of record is the panel, not its scroll bar; it must be four hexadecimal digits.
std::optional<TfrmModule::ExciterSettings> TfrmModule::ExciterSettingsShown() const {
    const QString id = pnExciterID->text();
    if (id.size() != 4) {
        return std::nullopt;
    }
    const std::optional<uint8_t> high = HexPair(QStringView(id).first(2));
    const std::optional<uint8_t> low = HexPair(QStringView(id).last(2));
    if (!high || !low) {
        return std::nullopt;
    }
    return ExciterSettings{static_cast<uint8_t>(sbExciterDelay->value()), *high, *low,
                           static_cast<uint8_t>(chkExciterEn->isChecked() ? 1 : 0)};
}

// A failure before the enable flag ends at once; a failed enable flag starts over from the delay.
bool TfrmModule::SendExciterSettings() {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::optional<ExciterSettings> shown = ExciterSettingsShown();
        if (!shown) {
            return false;
        }
        const auto send = [this](uint8_t sub, uint8_t value) {
            return TransactExpecting(answer::kOneByte, command::kExciter, sub,
                                     std::span(&value, 1));
        };
        Pause(kBeforeDelayMs);
        if (!send(exciter::kDelay, shown->delay)) {
            return false;
        }
        Pause(kBetweenParametersMs);
        if (!send(exciter::kIdHigh, shown->idHigh)) {
            return false;
        }
        Pause(kBetweenParametersMs);
        if (!send(exciter::kIdLow, shown->idLow)) {
            return false;
        }
        Pause(kBetweenParametersMs);
        if (send(exciter::kEnabled, shown->enabled)) {
            return true;
        }
    }
    return false;
}

}  // namespace vm430
