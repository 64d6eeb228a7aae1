/*
 * These fakes stand in for the platform services used by the window. Each one records what it was
 * asked, stamped with the shared virtual clock where that matters. Sound, file dialog, files and
 * download library hand back scripted answers in queue order. A beep advances the virtual clock by
 * its length. FakePlatform wires the pump so that flushing input delivers the Qt events a test
 * posted. View gathers all the fakes into the Platform the window is built with.
 */
#include "FakePlatform.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>

namespace vm430 {

void RecordingSound::Beep(uint32_t hz, uint32_t ms) {
    Tones.push_back({hz, ms, clock_.NowMs()});
    // Sleeping the tone's length makes time pass as if the beep were heard, so later stamps come
    // after it.
    clock_.Sleep(ms);
}

std::optional<QString> ScriptedFileDialog::PickFile(const QString& filter) {
    FiltersAsked.push_back(filter);
    if (Answers.empty()) {
        return std::nullopt;
    }
    const QString answer = Answers.front();
    Answers.pop_front();
    // An empty queued answer and an empty queue both read as cancel.
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    return answer;
}

namespace {

// Reads one stored file from memory. It adds every byte handed out to a counter that all the files
// opened from one MemoryFiles share.
class MemoryFile final : public ReadableFile {
public:
    MemoryFile(const MemoryFiles::File& file, int64_t& bytesRead)
        : file_(file), bytesRead_(bytesRead) {}

    std::optional<uint64_t> Length() override { return static_cast<uint64_t>(file_.bytes.size()); }

    int64_t Read(uint8_t* into, int64_t count) override {
        // A read past failAt fails as a whole. For example, with 100 bytes and failAt 50, a read
        // of 40 ends at 40 and succeeds, but the next read of 40 would end at 80, so it returns -1
        // and moves nothing. At the end of the file, taken is 0.
        const int64_t end = std::min<int64_t>(position_ + count, file_.bytes.size());
        if (file_.failAt && end > *file_.failAt) {
            return -1;
        }
        const int64_t taken = std::max<int64_t>(0, end - position_);
        std::copy_n(file_.bytes.constData() + position_, taken, into);
        position_ += taken;
        bytesRead_ += taken;
        return taken;
    }

private:
    // Held by reference, so the Stored entry must stay in place while this file is read.
    const MemoryFiles::File& file_;
    int64_t& bytesRead_;
    int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<ReadableFile> MemoryFiles::OpenForReading(const std::string& name) {
    const QString path = QString::fromStdString(name);
    // Every open is logged with its virtual time, even when the name is not stored and nullptr is
    // returned.
    Opened.push_back(path);
    OpenedAtMs.push_back(clock_.NowMs());
    const auto found = Stored.find(path);
    if (found == Stored.end()) {
        return nullptr;
    }
    return std::make_unique<MemoryFile>(found->second, BytesRead);
}

int32_t ScriptedDownloadLibrary::ResetToIsp(uint32_t bootLoaderId, uint32_t bootLoaderKey) {
    Record({Call::Kind::ResetToIsp, {bootLoaderId, bootLoaderKey}});
    // With PassThrough set, the call goes on to that library after being recorded. Otherwise the
    // next scripted result is returned.
    return PassThrough ? PassThrough->ResetToIsp(bootLoaderId, bootLoaderKey) : Result(IspResults);
}

int32_t ScriptedDownloadLibrary::Download(const uint8_t* image, uint32_t address, uint32_t length,
                                          uint32_t checksum) {
    Record({Call::Kind::Download, {address, length, checksum}, image});
    return PassThrough ? PassThrough->Download(image, address, length, checksum)
                       : Result(DownloadResults);
}

int32_t ScriptedDownloadLibrary::ResetToAp() {
    Record({Call::Kind::ResetToAp, {}});
    return PassThrough ? PassThrough->ResetToAp() : 1;
}

// Once the script runs dry, each call returns 1.
int32_t ScriptedDownloadLibrary::Result(std::deque<int32_t>& script) {
    if (script.empty()) {
        return 1;
    }
    const int32_t result = script.front();
    script.pop_front();
    return result;
}

void ScriptedDownloadLibrary::Record(Call call) {
    // The call is stamped before it is stored, and OnCall sees the stored copy.
    call.atMs = clock_.NowMs();
    Calls.push_back(call);
    if (OnCall) {
        OnCall(Calls.back());
    }
}

// The window's tests post clicks and keys as Qt events; a flush of input delivers those.
FakePlatform::FakePlatform(const QString& settingsFile) : settings(settingsFile.toStdString()) {
    // Only posted mouse and key events are sent, presses before releases, so a test's clicks
    // arrive in order. Any other posted events stay queued.
    pump.OnFlushInput = [] {
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                        QEvent::KeyPress, QEvent::KeyRelease}) {
            QCoreApplication::sendPostedEvents(nullptr, type);
        }
    };
}

Platform FakePlatform::View() {
    return {clock, pump, sound, settings, fileDialog, ports, random, files, download};
}

}  // namespace vm430
