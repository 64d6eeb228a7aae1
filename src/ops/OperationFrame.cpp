// What the operations after a scan share: the frame around their work on the module, the
// pauses and the way an outcome is shown.
#include "OperationFrame.h"

#include <algorithm>

#include "TfrmModule.h"

namespace vm430 {

void TfrmModule::RunOnModule(const OperationTexts& texts, const std::function<Status()>& work,
                             const std::function<bool()>& valuesUsable) {
    WaitCursor cursor;
    const BlockedInput blocked(inputBlock_);
    platform.pump.ProcessMessages();
    if (!state.SessionReady) {
        ShowOutcome(false, Msg::StartScanModule);
    } else {
        pnMsg->setText(Text(texts.progress));
        bool success = false;
        if ((!valuesUsable || valuesUsable()) && session.Open(state.CommNo)) {
            success = work().ok();
            session.Close();
        }
        ShowOutcome(success, success ? texts.success : texts.failure);
    }
}

void TfrmModule::ShowOutcome(bool success, Msg text) {
    shComm->SetColour(success ? kLampYellow : kLampRed);
    pnMsg->setText(Text(text));
    platform.sound.Beep(success ? kSuccessHz : kFailureHz, kOutcomeBeepMs);
}

// A pause of a second or more is slept in slices up to the same deadline, the window's events
// processed between them, so that the desktop never takes the window for hung; input stays
// blocked meanwhile. Shorter pauses block, as before.
void TfrmModule::Pause(uint32_t ms) {
    if (ms < kServedPauseMs) {
        platform.clock.Sleep(ms);
        return;
    }
    const uint32_t start = platform.clock.NowMs();
    for (uint32_t waited = 0; waited < ms;) {
        platform.clock.Sleep(std::min(kPauseSliceMs, ms - waited));
        waited = platform.clock.NowMs() - start;
        if (waited < ms) {
            platform.pump.ProcessMessages();
        }
    }
}

QString TfrmModule::PortText(int32_t commNo) const {
    return QStringLiteral(" : #") + QString::number(commNo);
}

}  // namespace vm430
