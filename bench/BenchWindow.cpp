/*
 * Drives the program's module window from the bench, built on the real platform but with a
 * beep-timing sound and a given settings file. Each action clicks a button and then runs the
 * message pump, so the click's work and painting are done before the result is read. TimedScan
 * measures from the click to the start of the outcome beep. Success is judged by the message
 * panel's text, and for scans also by the state's SessionReady.
 */
#include "BenchWindow.h"

#include <cstdio>

namespace vm430::bench {

// The store is a temporary that writes the one value kScanCommNo and is then dropped.
bool StoreLastPort(const QString& settingsFile, int commNo) {
    if (FileSettingsStore(settingsFile.toStdString())
            .WriteInteger(kScanCommNo, static_cast<uint32_t>(commNo))) {
        return true;
    }
    std::fprintf(stderr, "settings file %s not written\n", qPrintable(settingsFile));
    return false;
}

BenchWindow::BenchWindow(const QString& settingsFile)
    : settings_(settingsFile.toStdString()),
      window_(Platform{machine_.clock, pump_, sound_, settings_, fileDialog_, *ports_,
                       machine_.random, machine_.files, download_},
              state_) {
    // The first show sets the captions and hides the user-data page, as at start.
    window_.show();
    pump_.ProcessMessages();
}

std::optional<double> BenchWindow::TimedScan() {
    // Cleared first so that a beep left from an earlier click does not pass as this scan's.
    sound_.StartedAt.reset();
    const SteadyTime clicked = std::chrono::steady_clock::now();
    window_.btnScan->click();
    pump_.ProcessMessages();
    if (!sound_.StartedAt || !ScanSucceeded()) {
        return std::nullopt;
    }
    return MsBetween(clicked, *sound_.StartedAt);
}

bool BenchWindow::SetExciter() {
    window_.btnSetExciter->click();
    pump_.ProcessMessages();
    return Outcome() == QStringLiteral("Set Exciter Ok");
}

void BenchWindow::PaintNewMessage() {
    const QString text = Outcome();
    // Adding or removing a trailing space always makes the text differ from what is shown, so each
    // call repaints; "Ok" becomes "Ok " and then "Ok" again.
    window_.pnMsg->setText(text.endsWith(u' ') ? text.trimmed() : text + u' ');
    pump_.ProcessMessages();
}

void BenchWindow::SetPainting(bool on) {
    window_.setUpdatesEnabled(on);
    pump_.ProcessMessages();
}

bool BenchWindow::ScanSucceeded() const {
    return Outcome().startsWith(QStringLiteral("Get Module Info Ok")) && state_.SessionReady;
}

}  // namespace vm430::bench
