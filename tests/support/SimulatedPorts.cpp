/*
 * Opens simulated serial lines by COM number, each bound to a module engine, and runs them on a
 * nanosecond line time derived from the virtual clock. Open checks in turn that the line exists
 * and is still plugged, that it is not refused, and that it is not already open. The Port it
 * returns marks its Line open until it is destroyed and passes purges, writes and reads to the
 * engine. Its waits move the shared clock forward to a byte's due time.
 */
#include "SimulatedPorts.h"

namespace vm430 {

namespace {

constexpr uint64_t kNsPerMs = 1'000'000;

uint32_t WholeMsUntil(uint64_t fromNs, uint64_t toNs) {
    // Rounds up, so a byte due 1.2 ms away gives (1'200'000 + 999'999) / 1'000'000 = 2 ms of
    // sleep, and the byte is due once the clock returns.
    return static_cast<uint32_t>((toNs - fromNs + kNsPerMs - 1) / kNsPerMs);
}

size_t FramesReceived(const sim::ModuleEngine& module) {
    return static_cast<size_t>(module.CommandFrames());
}

}  // namespace

class SimulatedPorts::Port final : public SerialPort {
public:
    Port(SimulatedPorts& ports, Line& line) : ports_(ports), line_(line) { line_.open = true; }
    ~Port() override { line_.open = false; }

    void Purge() override { line_.module->DropArrived(ports_.NowNs()); }

    void Write(const uint8_t* data, size_t count) override {
        if (!line_.Unplugged()) {
            line_.module->HostWrote(data, count, ports_.NowNs());
        }
    }

    bool ReadByte(uint8_t& byte) override {
        uint64_t dueNs = 0;
        // A byte the engine holds but which is not yet due on the line time cannot be read yet.
        if (!NextByte(dueNs, byte) || dueNs > ports_.NowNs()) {
            return false;
        }
        line_.module->PopByte();
        return true;
    }

    bool Lost() const override {
        const std::optional<uint64_t> cut = line_.module->HangUpAtNs();
        return line_.unplugged || (cut && ports_.NowNs() >= *cut);
    }

    bool WaitReadable(uint32_t ms) override {
        const uint64_t now = ports_.NowNs();
        const uint64_t until = now + ms * kNsPerMs;
        uint64_t dueNs = 0;
        uint8_t byte = 0;
        // With no byte arriving within ms, the whole wait passes on the clock, as a real port's
        // time-out would.
        if (!NextByte(dueNs, byte) || dueNs > until) {
            ports_.clock_.Sleep(ms);
            return false;
        }
        // A byte already due needs no sleep; otherwise the clock moves just far enough for it to
        // arrive.
        if (dueNs > now) {
            ports_.clock_.Sleep(WholeMsUntil(now, dueNs));
        }
        return true;
    }

private:
    // The module's next byte, unless the line is dead by the time it would arrive.
    bool NextByte(uint64_t& dueNs, uint8_t& byte) {
        if (line_.unplugged || !line_.module->PeekByte(dueNs, byte)) {
            return false;
        }
        const std::optional<uint64_t> cut = line_.module->HangUpAtNs();
        return !cut || dueNs <= *cut;
    }

    SimulatedPorts& ports_;
    Line& line_;
};

void SimulatedPorts::Attach(int number, sim::ModuleEngine& module) {
    lines_[number] = Line{};
    lines_[number].module = &module;
}

void SimulatedPorts::Refuse(int number, OpenError why) {
    lines_[number] = Line{};
    lines_[number].refusal = why;
}

void SimulatedPorts::UnplugAfter(int number, size_t frames) {
    Line& line = lines_.at(number);
    line.unplugAtFrames = FramesReceived(*line.module) + frames;
}

bool SimulatedPorts::Line::Unplugged() {
    // Once set, unplugged stays set; the frame count is checked again on each call rather than
    // when frames arrive.
    unplugged = unplugged || (unplugAtFrames && FramesReceived(*module) >= *unplugAtFrames);
    return unplugged;
}

OpenedPort SimulatedPorts::Open(int number, std::string_view) {
    OpenRequests.push_back(number);
    const auto found = lines_.find(number);
    // An unplugged line answers NoSuchPort, the same as a number that was never attached.
    if (found == lines_.end() || found->second.Unplugged()) {
        return {nullptr, OpenError::NoSuchPort};
    }
    Line& line = found->second;
    if (line.refusal != OpenError::None) {
        return {nullptr, line.refusal};
    }
    if (line.open) {
        return {nullptr, OpenError::InUse};
    }
    return {std::make_unique<Port>(*this, line), OpenError::None};
}

std::string SimulatedPorts::DeviceName(int number) {
    const auto found = lines_.find(number);
    if (found == lines_.end() || found->second.Unplugged()) {
        return {};
    }
    return "/dev/simulated" + std::to_string(number);
}

uint64_t SimulatedPorts::NowNs() {
    const uint32_t ms = clock_.NowMs();
    if (started_) {
        // The unsigned 32-bit difference stays right across a NowMs wraparound. The first call
        // only records its reading, so line time starts at 0 there.
        nowNs_ += uint64_t{static_cast<uint32_t>(ms - lastMs_)} * kNsPerMs;
    }
    started_ = true;
    lastMs_ = ms;
    return nowNs_;
}

}  // namespace vm430
