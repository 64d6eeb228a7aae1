/*
 * Test doubles: a sound that logs each tone and takes its length on the clock, a file dialog that
 * answers from a queue, and a generator that gives counting bytes, all gathered into one Platform.
 */
#include "FakePlatform.h"

namespace vm430 {

void RecordingSound::Beep(uint32_t hz, uint32_t ms) {
    Tones.push_back({hz, ms, clock_.NowMs()});
    clock_.Sleep(ms);
}

std::optional<QString> ScriptedFileDialog::PickFile(const QString& filter) {
    FiltersAsked.push_back(filter);
    if (Answers.empty()) {
        return std::nullopt;
    }
    const QString answer = Answers.front();
    Answers.pop_front();
    // An empty answer in the queue stands for a cancelled dialog, as an empty queue does; the
    // filter is logged either way.
    if (answer.isEmpty()) {
        return std::nullopt;
    }
    return answer;
}

bool ScriptedRandom::Fill(std::span<uint8_t> bytes) {
    if (Fails) {
        return false;
    }
    for (uint8_t& byte : bytes) {
        byte = NextByte++;
    }
    Draws.emplace_back(bytes.begin(), bytes.end());
    return true;
}

FakePlatform::FakePlatform(const QString& settingsFile) : settings(settingsFile) {}

Platform FakePlatform::View() {
    return {clock, pump, sound, settings, fileDialog, ports, random};
}

}  // namespace vm430
