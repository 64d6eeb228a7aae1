#pragma once

#include <QApplication>
#include <deque>
#include <map>

#include "InputProbe.h"
#include "ModuleEngine.h"
#include "WindowFixture.h"

namespace vm430 {

// One command as the simulated module received it, with the quiet time on the line before it.
struct Received {
    int port = 0;
    uint8_t command = 0;
    uint8_t sub = 0;
    std::vector<uint8_t> payload;
    double pauseMs = 0;  // from the end of what went before on this line to this command
    uint64_t atNs = 0;
};

// The window on fake services with simulated modules on COM numbers, all in virtual time.
class ModuleFixture : public WindowFixture {
protected:
    // Starts the window with a stored COM number (0: none stored).
    TfrmModule& StartWithPort(int commNo) {
        const QByteArray port =
            "\"ScanCommNo\"=dword:" + QByteArray::number(commNo, 16).rightJustified(8, '0') + "\n";
        WriteSettings(QByteArray(kSettingsHeader) + (commNo != 0 ? port : QByteArray()));
        modules_.clear();
        ports_.clear();
        seen_.clear();
        TfrmModule& w = Start();
        markNs_ = Platform().ports.NowNs();
        return w;
    }

    sim::ModuleEngine& Plug(int com, sim::ModuleState state = sim::ModuleEngine::DefaultState()) {
        sim::ModuleEngine& module = modules_.emplace_back(std::move(state));
        ports_[com] = &module;
        Platform().ports.Attach(com, module);
        return module;
    }

    sim::ModuleEngine& Module(int com) { return *ports_.at(com); }

    // A device that never answers.
    sim::ModuleEngine& PlugSilent(int com) {
        sim::ModuleEngine& module = Plug(com);
        module.AddFault(sim::FaultRule{});
        return module;
    }

    // A window that has scanned a module on COM3 with success.
    TfrmModule& Scanned(sim::ModuleState state = sim::ModuleEngine::DefaultState()) {
        TfrmModule& w = StartWithPort(3);
        Plug(3, std::move(state));
        w.btnScan->click();
        EXPECT_TRUE(State().SessionReady);
        EXPECT_EQ(w.pnMsg->text(), QStringLiteral("Get Module Info Ok. (COM : #3)"));
        MarkLines();
        return w;
    }

    // From now on, Commands() reports only what arrives after this moment.
    void MarkLines() {
        markNs_ = Platform().ports.NowNs();
        for (auto& [com, module] : ports_) {
            seen_[com] = module->NextSequence();
        }
    }

    // What the modules received since the last mark, in the order it arrived.
    std::vector<Received> Commands() {
        std::vector<Received> all;
        for (auto& [com, module] : ports_) {
            AppendCommands(com, *module, all);
        }
        std::sort(all.begin(), all.end(),
                  [](const Received& a, const Received& b) { return a.atNs < b.atNs; });
        return all;
    }

    // (sub-command, payload byte) of each exciter write among commands.
    static std::vector<std::pair<uint8_t, uint8_t>> ExciterWrites(
        const std::vector<Received>& commands) {
        std::vector<std::pair<uint8_t, uint8_t>> writes;
        for (const Received& r : commands) {
            EXPECT_EQ(r.command, 0x95);
            EXPECT_EQ(r.payload.size(), 1u);
            writes.emplace_back(r.sub, r.payload.empty() ? 0 : r.payload[0]);
        }
        return writes;
    }

    static sim::ModuleState WithSerialNumber(std::string sn) {
        sim::ModuleState state = sim::ModuleEngine::DefaultState();
        state.serialNumber = std::move(sn);
        return state;
    }

    // The outcome: text, lamp and the one beep since the last mark; window usable again.
    void ExpectOutcome(TfrmModule& w, const char* text, const QColor& lamp, uint32_t hz) {
        EXPECT_EQ(w.pnMsg->text(), QString::fromUtf8(text));
        EXPECT_EQ(w.shComm->Colour(), lamp);
        ASSERT_FALSE(Platform().sound.Tones.empty());
        EXPECT_EQ(Platform().sound.Tones.back().hz, hz);
        EXPECT_EQ(Platform().sound.Tones.back().ms, 300u);
        EXPECT_TRUE(TakesInput(w));
        EXPECT_FALSE(w.tmrBusy->isActive());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

private:
    void AppendCommands(int com, sim::ModuleEngine& module, std::vector<Received>& out) {
        const sim::FrameLog::Range log = module.LogSince(seen_[com]);
        EXPECT_EQ(log.size(), module.NextSequence() - seen_[com])
            << "COM" << com << ": more frames since the mark than the module's log keeps";
        uint64_t lineQuietFromNs = markNs_;
        for (const sim::LogEntry& entry : log) {
            const uint64_t firstByteNs = entry.atNs - sim::ModuleEngine::kByteNs;
            if (entry.kind == sim::LogEntry::Kind::Command) {
                const std::vector<uint8_t>& b = entry.bytes;
                out.push_back({com, b[2], b[3], std::vector<uint8_t>(b.begin() + 4, b.end() - 2),
                               double(firstByteNs - lineQuietFromNs) / 1e6, entry.atNs});
            }
            if (!entry.bytes.empty()) {
                lineQuietFromNs =
                    entry.atNs + (entry.bytes.size() - 1) * sim::ModuleEngine::kByteNs;
            }
        }
    }

    std::deque<sim::ModuleEngine> modules_;
    std::map<int, sim::ModuleEngine*> ports_;
    std::map<int, uint64_t> seen_;  // the sequence number of the first frame not yet reported
    uint64_t markNs_ = 0;           // on the line's time, which starts at its first reading
};

}  // namespace vm430
