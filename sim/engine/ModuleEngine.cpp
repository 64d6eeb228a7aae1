/*
 * Routes host bytes through the line into the frame finder, hands the frames it finds to the
 * application or the boot loader by mode, and carries out their restarts. A restart only sets the
 * mode to Restarting with a due time, and the first ModeAt at or after that time finishes it.
 */
#include "ModuleEngine.h"

#include <string>

namespace vm430::sim {

ModuleState ModuleEngine::DefaultState() {
    ModuleState state;
    for (size_t bank = 0; bank < state.userBanks.size(); ++bank) {
        state.userBanks[bank] = TextField("User bank " + std::to_string(bank + 1));
    }
    for (size_t entry = 0; entry < state.pexoraEntries.size(); ++entry) {
        state.pexoraEntries[entry] = TextField("Pexora entry " + std::to_string(entry + 1));
    }
    return state;
}

// Members are built in declaration order, so log_ and faults_ exist before the parts that take
// them by reference.
ModuleEngine::ModuleEngine(ModuleState state, ModuleTiming timing, uint32_t seed)
    : state_(std::move(state)),
      restartNs_(timing.restartNs),
      line_(log_, timing.answerNs),
      application_(state_, line_, log_, faults_, *this, seed),
      bootLoader_(state_, line_, log_, faults_, *this),
      finder_(*this, log_) {}

Mode ModuleEngine::ModeAt(uint64_t nowNs) {
    if (state_.mode == Mode::Restarting && nowNs >= restartDoneNs_) {
        FinishRestart();
    }
    return state_.mode;
}

// A restarting module hears nothing.
void ModuleEngine::HostWrote(const uint8_t* data, size_t count, uint64_t writtenNs) {
    // Each byte arrives one byte time after the one before it, so with the line free at t, three
    // bytes arrive at t+kByteNs, t+2kByteNs and t+3kByteNs.
    uint64_t arrival = line_.CarryHostBytes(count, writtenNs);
    for (size_t i = 0; i < count; ++i) {
        arrival += kByteNs;
        // ModeAt at the arrival time finishes a due restart first, so a byte that arrives after
        // the restart reaches the new mode.
        if (!line_.HangUpAtNs() && ModeAt(arrival) != Mode::Restarting) {
            finder_.Receive(data[i], arrival);
        }
    }
}

void ModuleEngine::ReconnectLine() {
    line_.Reconnect();
    finder_.Clear();
}

bool ModuleEngine::HearsAppFrames() const {
    return state_.mode == Mode::Application;
}

bool ModuleEngine::Restarting() const {
    return state_.mode == Mode::Restarting;
}

void ModuleEngine::AppFrame(const std::vector<uint8_t>& frame, uint64_t startNs, uint64_t endNs) {
    application_.Take(frame, startNs, endNs);
}

std::optional<size_t> ModuleEngine::BootFrame(std::span<const uint8_t> frame, uint64_t startNs,
                                              uint64_t endNs) {
    return bootLoader_.Take(frame, startNs, endNs);
}

void ModuleEngine::BootFrameFailed(uint8_t seq, uint64_t endNs) {
    bootLoader_.Failed(seq, endNs);
}

// The module starts afresh: a download in progress and the session key are gone.
void ModuleEngine::Restart(uint64_t fromNs, Mode target) {
    state_.mode = Mode::Restarting;
    restartDoneNs_ = fromNs + restartNs_;
    restartTarget_ = target;
    bootLoader_.Forget();
    application_.Forget();
}

// No answer gets out any more, and the module comes back in whatever it can run.
void ModuleEngine::PowerCut(uint64_t atNs) {
    line_.CutAt(atNs);
    // An unverified image cannot be run, so the boot loader is the target.
    Restart(atNs, state_.imageVerified ? Mode::Application : Mode::BootLoader);
}

void ModuleEngine::FinishRestart() {
    state_.mode = restartTarget_;
    if (restartTarget_ == Mode::Application) {
        application_.Start();
    }
}

}  // namespace vm430::sim
