#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "CoreFakes.h"
#include "FileSettingsStore.h"
#include "Platform.h"
#include "SimulatedPorts.h"
#include "VirtualClock.h"

namespace vm430 {

// Keeps every tone with the time it started, and takes its length on the virtual clock.
class RecordingSound final : public Sound {
public:
    struct Tone {
        uint32_t hz;
        uint32_t ms;
        uint32_t atMs;
        bool operator==(const Tone&) const = default;
    };

    explicit RecordingSound(Clock& clock) : clock_(clock) {}
    void Beep(uint32_t hz, uint32_t ms) override;

    std::vector<Tone> Tones;

private:
    Clock& clock_;
};

// Answers file requests from a script; an empty answer, or an empty script, is "cancelled".
class ScriptedFileDialog final : public FileDialog {
public:
    std::optional<QString> PickFile(const QString& filter) override;

    std::deque<QString> Answers;
    std::vector<QString> FiltersAsked;
};

// Files held in memory. A file can be made to fail: a read that reaches failAt bytes from the
// start returns an error, as a disk or a network share can.
class MemoryFiles final : public Files {
public:
    struct File {
        QByteArray bytes;
        std::optional<int64_t> failAt;
    };

    explicit MemoryFiles(Clock& clock) : clock_(clock) {}
    std::unique_ptr<ReadableFile> OpenForReading(const std::string& path) override;

    std::map<QString, File> Stored;
    std::vector<QString> Opened;       // every path asked for, in order
    std::vector<uint32_t> OpenedAtMs;  // and when
    int64_t BytesRead = 0;             // by every file, all together

private:
    Clock& clock_;
};

// The download library's calls recorded with their arguments and time; the results come from
// a script (1 once it runs out), or from another library that the calls are passed on to.
class ScriptedDownloadLibrary final : public DownloadLibrary {
public:
    struct Call {
        enum class Kind { ResetToIsp, Download, ResetToAp };
        Kind kind;
        std::vector<uint32_t> arguments;
        const uint8_t* image = nullptr;
        uint32_t atMs = 0;
    };

    explicit ScriptedDownloadLibrary(Clock& clock) : clock_(clock) {}

    int32_t ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) override;
    int32_t Download(const uint8_t* image, uint32_t address, uint32_t length,
                     uint32_t checksum) override;
    int32_t ResetToAp() override;

    std::deque<int32_t> IspResults;
    std::deque<int32_t> DownloadResults;
    DownloadLibrary* PassThrough = nullptr;
    std::vector<Call> Calls;
    std::function<void(const Call&)> OnCall;

private:
    int32_t Result(std::deque<int32_t>& script);
    void Record(Call call);

    Clock& clock_;
};

// Fakes for every service, with the settings in a file that the test chooses (a temporary
// folder, never the machine's own settings).
class FakePlatform {
public:
    explicit FakePlatform(const QString& settingsFile);
    Platform View();

    VirtualClock clock;
    CountingMessagePump pump;
    RecordingSound sound{clock};
    FileSettingsStore settings;
    ScriptedFileDialog fileDialog;
    SimulatedPorts ports{clock};
    ScriptedRandom random;
    MemoryFiles files{clock};
    ScriptedDownloadLibrary download{clock};
};

}  // namespace vm430
