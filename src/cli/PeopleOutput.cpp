/*
 * Renders events as text for people. People::Emit takes one lock per event, picks a formatter by
 * the event's kind and writes to out. On a terminal each port's progress is a bar in a block
 * redrawn in place with ANSI cursor moves, and a module's result replaces its bar; any plain line
 * or notice closes the block, so the next bars start below it. Off a terminal a port prints a line
 * only when its stage text changes.
 */
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Output.h"

namespace vm430::cli {

namespace {

constexpr int kBarWidth = 24;

// Every text goes to the terminal through here: a module's S/N or version may hold any byte.
std::string Text(const Event& event, const char* field) {
    // A missing field, or one that is not a string, gives an empty text rather than a throw.
    const auto value = event.find(field);
    return value != event.end() && value->is_string() ? TerminalText(value->get<std::string>())
                                                      : std::string();
}

std::string PortName(const Event& event) {
    std::string name = "COM" + std::to_string(event.value("port", 0));
    // Padded to six columns so results line up: COM3 gets two spaces, COM256 fills all six.
    name.resize(6, ' ');
    return name;
}

std::string FailureText(const Event& event) {
    // Ports without a module are told apart from failed operations by the no_module field.
    const std::string prefix = event.value("no_module", false) ? "no module: " : "failed: ";
    return prefix + Text(event, "message") + " [" + Text(event, "error") + "]";
}

std::string SecondsText(const Event& event) {
    const int ms = event.value("duration_ms", 0);
    // Tenths only, truncated: 1234 ms gives "1.2 s", 999 ms gives "0.9 s".
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

std::string Indented(const char* label, const Event& list) {
    std::string text;
    int index = 1;
    for (const Event& entry : list) {
        // Numbered from 1, as in the message of a failed read.
        text += "\n      " + std::string(label) + " " + std::to_string(index++) + ": " +
                TerminalText(entry.get<std::string>());
    }
    return text;
}

std::string InfoText(const Event& event) {
    std::string text = "S/N " + Text(event, "sn") + ", version " + Text(event, "version") +
                       "\n      exciter: " + ExciterText(event.value("exciter", Event::object()));
    // banks is present only when the job read user data.
    if (event.contains("banks")) {
        text += Indented("bank", event.value("banks", Event::array())) +
                Indented("Pexora entry", event.value("pexora", Event::array()));
    }
    return text;
}

std::string UpdateText(const Event& event) {
    const std::string before =
        event.contains("version_before") ? Text(event, "version_before") : "(boot loader)";
    return Text(event, "sn") + "  " + before + " -> " + Text(event, "version_after") + "  (" +
           SecondsText(event) + ")";
}

// What one module's result says, after its port.
std::string ResultText(const Event& event) {
    if (!event.value("ok", false)) {
        return FailureText(event);
    }
    const std::string op = Text(event, "op");
    if (op == "info") {
        return InfoText(event);
    }
    if (op == "set-exciter") {
        return Text(event, "sn") +
               "  exciter set: " + ExciterText(event.value("exciter_after", Event::object())) +
               " (was " + ExciterText(event.value("exciter_before", Event::object())) + ")";
    }
    if (op == "factory-default") {
        return Text(event, "sn") +
               "  factory defaults: " + ExciterText(event.value("exciter_after", Event::object())) +
               " (was " + ExciterText(event.value("exciter_before", Event::object())) + ")";
    }
    if (op == "update") {
        return UpdateText(event);
    }
    // Any other op, such as scan, shows the S/N and the version.
    return Text(event, "sn") + "  " + Text(event, "version");
}

std::string PortText(const Event& event) {
    std::string device = Text(event, "device");
    if (device.empty()) {
        return "no device";
    }
    // Pads the device name to at least 16 columns and leaves at least two spaces after a longer
    // one.
    device.resize(std::max<size_t>(device.size() + 2, 16), ' ');
    if (!event.value("exists", false)) {
        return device + "missing";
    }
    const std::string access = Text(event, "access");
    return device + (access == "denied" ? "denied: " + Text(event, "remedy") : access);
}

std::string FindingText(const Event& event) {
    // A finding without a blocking field counts as a problem.
    const bool blocking = event.value("blocking", true);
    return std::string(blocking ? "problem: " : "note: ") + Text(event, "message") +
           "\n  remedy: " + Text(event, "remedy");
}

std::string InspectText(const Event& event) {
    if (!event.value("ok", false)) {
        return Text(event, "file") + ": " + Text(event, "message");
    }
    char checksum[16];
    // At least four hex digits, zero-padded, as 0x00AB; "0x" and at most eight digits fit the
    // 16-byte buffer.
    std::snprintf(checksum, sizeof checksum, "0x%04X", event.value("checksum", 0));
    const int ignored = event.value("ignored_bytes", 0);
    return Text(event, "file") + "\n  magic         " + Text(event, "magic") +
           "\n  image length  " + std::to_string(event.value("image_length", 0)) + " bytes" +
           "\n  checksum      " + checksum + " (16-bit sum the module verifies)" +
           "\n  SHA-256       " + Text(event, "image_sha256") +
           "\n  longer than the module takes: " +
           (ignored > 0 ? "yes, " + std::to_string(ignored) + " bytes past the image are ignored"
                        : std::string("no"));
}

std::string SummaryText(const Event& event) {
    if (Text(event, "op") == "doctor") {
        const int problems = event.value("problems", 0);
        return problems == 0 ? "doctor: nothing stands between this user and a module"
                             : "doctor: " + std::to_string(problems) + " problem(s) to fix";
    }
    std::string text = Text(event, "op") + ": " + std::to_string(event.value("done", 0)) +
                       " done, " + std::to_string(event.value("failed", 0)) + " failed";
    // The count of ports without a module is shown only when there is one.
    if (event.value("no_module", 0) > 0) {
        text += ", " + std::to_string(event.value("no_module", 0)) + " without a module";
    }
    return event.value("interrupted", false) ? text + " (interrupted)" : text;
}

std::string StageText(const Event& event) {
    const std::string stage = Text(event, "stage");
    const int attempt = event.value("attempt", 1);
    // Only a retry shows its attempt number.
    return attempt > 1 ? stage + " (attempt " + std::to_string(attempt) + ")" : stage;
}

std::string BarText(const Event& event) {
    const int percent = event.value("percent", 0);
    // Integer scaling onto the 24 cells: 50% fills 12, 99% fills 23.
    const int filled = percent * kBarWidth / 100;
    return Text(event, "sn") + "  [" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " +
           std::to_string(percent) + "%  " + StageText(event);
}

class People final : public Output {
public:
    People(std::ostream& out, std::ostream& err, bool terminal, std::function<int()> columns)
        : out_(out), err_(err), terminal_(terminal), columns_(std::move(columns)) {}

    void Emit(const Event& event) override {
        // One lock covers formatting, writing and the bar state, so events from different jobs
        // never mix on screen.
        const std::lock_guard lock(mutex_);
        const std::string kind = Text(event, "event");
        if (kind == "progress") {
            Progress(event);
        } else if (kind == "result") {
            Result(event);
        } else if (kind == "port") {
            Line(PortName(event) + PortText(event));
        } else if (kind == "finding") {
            Line(FindingText(event));
        } else if (kind == "inspect") {
            Line(InspectText(event));
        } else if (kind == "summary") {
            Line(SummaryText(event));
        } else if (kind == "notice") {
            Notice(Text(event, "message"));
        }
        // Event kinds not listed are dropped, yet out is still flushed.
        out_ << std::flush;
    }

private:
    // On a terminal the module's line is redrawn; elsewhere a line says each new stage.
    void Progress(const Event& event) {
        const int port = event.value("port", 0);
        if (terminal_) {
            SetBar(port, PortName(event) + BarText(event));
            return;
        }
        // stages_ keeps each port's last stage for the whole run; only a change prints a line.
        std::string& last = stages_[port];
        if (last != StageText(event)) {
            last = StageText(event);
            Line(PortName(event) + last);
        }
    }

    void Result(const Event& event) {
        const std::string text = PortName(event) + ResultText(event);
        // A port already showing a bar gets its result in place of the bar; otherwise the result
        // is a line of its own.
        if (terminal_ && bars_.contains(event.value("port", 0))) {
            SetBar(event.value("port", 0), text);
        } else {
            Line(text);
        }
    }

    void SetBar(int port, const std::string& text) {
        if (!bars_.contains(port)) {
            // First-seen order fixes each port's row in the block.
            order_.push_back(port);
        }
        bars_[port] = text;
        if (drawn_ > 0) {
            // ANSI cursor up by the rows last drawn, back to the top of the block.
            out_ << "\033[" << drawn_ << "A";
        }
        // A line the terminal wrapped would take two rows, and the next redraw would climb one
        // too few: each is cut to fit instead (short of the last column, where terminals differ).
        const int columns = columns_();
        for (const int each : order_) {
            const std::string& bar = bars_[each];
            // Carriage return and ESC[K clear each row before it is rewritten, so a shorter text
            // leaves no tail of the old one; with 0 or 1 columns nothing is cut.
            out_ << "\r\033[K"
                 << (columns > 1 ? CutToColumns(bar, static_cast<size_t>(columns - 1)) : bar)
                 << '\n';
        }
        // Remembered so the next redraw climbs exactly this many rows.
        drawn_ = order_.size();
    }

    // On standard error, which may share the terminal: the bars above it stay as they are.
    void Notice(const std::string& text) {
        // Flushes out first so the bars written so far come before the notice on a shared
        // terminal.
        out_ << std::flush;
        err_ << "vm430-qa7: " << text << std::endl;
        EndBars();
    }

    // A plain line ends the block of bars: they stay as they were drawn last.
    void Line(const std::string& text) {
        out_ << text << '\n';
        EndBars();
    }

    void EndBars() {
        // Forgetting the rows makes the next bar start a new block below, instead of climbing over
        // lines now under the old one.
        drawn_ = 0;
        order_.clear();
        bars_.clear();
    }

    std::ostream& out_;
    std::ostream& err_;
    bool terminal_;
    std::function<int()> columns_;
    std::mutex mutex_;
    std::map<int, std::string> stages_;
    std::map<int, std::string> bars_;
    std::vector<int> order_;
    size_t drawn_ = 0;
};

}  // namespace

std::unique_ptr<Output> PeopleOutput(std::ostream& out, std::ostream& err, bool terminal,
                                     std::function<int()> columns) {
    return std::make_unique<People>(out, err, terminal, std::move(columns));
}

}  // namespace vm430::cli
