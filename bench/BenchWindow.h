#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "Figures.h"
#include "FileSettingsStore.h"
#include "RealPlatform.h"
#include "TfrmModule.h"

namespace vm430::bench {

// Names COM commNo as the port used last in settingsFile, so that a scan tries it first;
// false (and says so) when the file could not be written.
bool StoreLastPort(const QString& settingsFile, int commNo);

// Notes when the outcome beep starts and returns at once: the tone's length is not the scan's.
class BeepTimeSound final : public Sound {
public:
    void Beep(uint32_t, uint32_t) override { StartedAt = std::chrono::steady_clock::now(); }

    std::optional<SteadyTime> StartedAt;
};

// The window as the program builds it, with only the sound and the settings file its own.
class BenchWindow {
public:
    explicit BenchWindow(const QString& settingsFile);

    // One click of Scan Module: the time to the outcome, or nothing when the scan failed.
    // The window then paints what it shows, as back in its event loop, so that the next
    // click does not pay for it.
    std::optional<double> TimedScan();
    // One click of Set Exciter with the values the window shows; true when it succeeded.
    bool SetExciter();
    // The outcome line the window shows.
    QString Outcome() const { return window_.pnMsg->text(); }
    // A new text in the message panel, painted: the kind of small paint a scan makes.
    void PaintNewMessage();
    // Off: the window changes as before but paints nothing, until it is on again.
    void SetPainting(bool on);

private:
    bool ScanSucceeded() const;

    MachineServices machine_;
    std::unique_ptr<SerialPorts> ports_ = PortsForWindow(machine_.clock);
    QtMessagePump pump_;
    BeepTimeSound sound_;
    FileSettingsStore settings_;
    QtFileDialog fileDialog_;
    DfuLibrary download_;
    AppState state_;
    TfrmModule window_;
};

}  // namespace vm430::bench
