// What the operations after a scan share: the frame around their attempts, one transaction,
// the pauses and the way an outcome is shown.
#include "OperationFrame.h"

#include <algorithm>

#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::RunOnModule(const OperationTexts& texts, const std::function<bool()>& attempts,
                             const std::function<bool()>& valuesUsable) {
    WaitCursor cursor;
    setEnabled(false);
    platform.pump.ProcessMessages();
    if (!state.SessionReady) {
        ShowOutcome(false, Msg::StartScanModule);
    } else {
        pnMsg->setText(Text(texts.progress));
        bool success = false;
        if ((!valuesUsable || valuesUsable()) && link.OpenComm(state.CommNo, kLineSettings)) {
            success = attempts();
            link.CloseComm();
        }
        ShowOutcome(success, success ? texts.success : texts.failure);
    }
    setEnabled(true);
}

bool TfrmModule::Transact(uint8_t command, uint8_t sub, std::span<const uint8_t> payload) {
    link.TxBuf[0] = command;
    link.TxBuf[1] = sub;
    std::copy(payload.begin(), payload.end(), link.TxBuf.begin() + 2);
    return link.SendCommand(link.TxBuf.data(), static_cast<int32_t>(2 + payload.size()));
}

bool TfrmModule::TransactExpecting(int32_t length, uint8_t command, uint8_t sub,
                                   std::span<const uint8_t> payload) {
    return Transact(command, sub, payload) && link.RxCount == length;
}

bool TfrmModule::TwoAttempts(const std::function<bool()>& attempt) {
    return attempt() || attempt();
}

void TfrmModule::ShowOutcome(bool success, Msg text) {
    shComm->SetColour(success ? kLampYellow : kLampRed);
    pnMsg->setText(Text(text));
    platform.sound.Beep(success ? kSuccessHz : kFailureHz, kOutcomeBeepMs);
}

void TfrmModule::Pause(uint32_t ms) {
    platform.clock.Sleep(ms);
}

QString TfrmModule::PortText(int32_t commNo) const {
    return QStringLiteral(" : #") + QString::number(commNo);
}

}  // namespace vm430
