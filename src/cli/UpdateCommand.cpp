#include <algorithm>
#include <iostream>

#include "BootLoaderLine.h"
#include "Commands.h"
#include "ExitCode.h"
#include "FirmwareInput.h"
#include "Usage.h"

namespace vm430::cli {

namespace {

// A restart takes the module a second or two; these leave room for a slow one.
constexpr uint32_t kBootLoaderWaitMs = 10000;
constexpr uint32_t kApplicationWaitMs = 10000;
constexpr uint32_t kRestartWaitMs = 10000;
constexpr uint32_t kPollPauseMs = 100;
// As many downloads as the window tries before it gives up.
constexpr int kDownloadAttempts = 4;

using Step = std::optional<PortOutcome>;

// "6.2 s": how long a wait really lasted.
std::string SecondsText(uint32_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// One module's update on its port: the application sent to its boot loader, the image, the
// application started again and heard from. A module that a run before left in its boot
// loader goes straight to the download.
class ModuleUpdate {
public:
    // awaitRestart: a port named by the user that is silent may hold a module restarting (an
    // update stopped while its application started); it is given the time a restart takes.
    ModuleUpdate(const PortJob& job, const FirmwareInput& input, bool awaitRestart)
        : job_(job),
          awaitRestart_(awaitRestart),
          input_(input),
          session_(job.Session()),
          boot_(
              job.ports, job.tool.clock, job.port,
              [this](int done, int all) { Progress("download", done * 100 / all); },
              job.tool.trace) {
        fields_["image_sha256"] = input.sha256;
    }

    PortOutcome Run(bool skipAbsent) {
        Progress("identify", 0);
        bool inBootLoader = false;
        Step absent = Before(inBootLoader);
        if (job_.tool.stopRequested()) {
            return Interrupted();
        }
        if (absent) {
            return skipAbsent ? PortOutcome{PortOutcome::Kind::Skipped, {}, {}, {}} : *absent;
        }
        if (!inBootLoader) {
            if (Step failed = ToBootLoader()) {
                return *failed;
            }
        }
        for (Step (ModuleUpdate::*step)() :
             {&ModuleUpdate::Download, &ModuleUpdate::Start, &ModuleUpdate::AwaitApplication}) {
            if (job_.tool.stopRequested()) {
                return Interrupted();
            }
            if (Step failed = (this->*step)()) {
                return *failed;
            }
        }
        return {PortOutcome::Kind::Done, fields_, {}, {}};
    }

private:
    // The module's S/N and version; when nothing answers, perhaps its boot loader does.
    Step Before(bool& inBootLoader) {
        if (const Status opened = session_->Open(job_.port); !opened) {
            return PortOutcome::NoModuleFrom(opened.failure(), fields_);
        }
        const Result<ModuleSession::Identity> identity = session_->Identify(job_.attempts);
        if (identity) {
            fields_["sn"] = identity->serialNumber;
            fields_["version_before"] = identity->version;
            return std::nullopt;
        }
        session_->Close();
        // After a stop nothing more goes out: the boot-loader client's question would send an
        // application to its boot loader.
        if (identity.reason() != Reason::Silence || job_.tool.stopRequested() ||
            !BootLoaderAnswers()) {
            return PortOutcome::NoModuleFrom(identity.failure(), fields_);
        }
        inBootLoader = true;
        module_ = Where::BootLoader;
        fields_["resumed"] = true;
        return std::nullopt;
    }

    // A boot loader, or an application that the boot-loader client sends into its boot loader:
    // at once, or on a named port within the time a restarting module takes.
    bool BootLoaderAnswers() {
        if (boot_.ResetToIsp()) {
            return true;
        }
        return awaitRestart_ && !Poll([this] { return boot_.ResetToIsp(); }, kRestartWaitMs,
                                      "silence", "nothing answered");
    }

    // The firmware-update command as the window sends it, the port closed, then the boot loader
    // asked for until it answers. A stop before the command went out keeps it from going out.
    Step ToBootLoader() {
        Progress("enter_boot_loader", 0);
        const Status entered = session_->EnterFirmwareUpdate(job_.tool.stopRequested);
        session_->Close();
        if (!entered && entered.reason() == Reason::Stopped) {
            return Interrupted();
        }
        module_ = Where::BootLoader;
        Progress("await_boot_loader", 0);
        return Poll([this] { return boot_.ResetToIsp(); }, kBootLoaderWaitMs, "boot_loader_silent",
                    "the boot loader did not answer");
    }

    Step Download() {
        Progress("download", 0);
        int attempts = 0;
        bool stored = false;
        while (!stored && attempts < kDownloadAttempts && !job_.tool.stopRequested()) {
            attempt_ = ++attempts;
            if (attempts > 1) {
                Progress("download", 0);
            }
            stored = boot_.Download(input_.Image(), input_.firmware.ImageChecksum);
        }
        fields_["attempts"] = attempts;
        if (stored) {
            return std::nullopt;
        }
        if (job_.tool.stopRequested()) {
            return Interrupted();
        }
        return PortOutcome::Failed("download_failed",
                                   "the boot loader did not take the image in " +
                                       std::to_string(attempts) +
                                       " attempts; the module waits in its boot loader",
                                   fields_);
    }

    Step Start() {
        Progress("start_application", 100);
        if (boot_.ResetToAp()) {
            module_ = Where::Restarting;
            return std::nullopt;
        }
        return PortOutcome::Failed("start_refused", "the boot loader did not start the application",
                                   fields_);
    }

    // The application, restarted, answers the S/N again; then its version.
    Step AwaitApplication() {
        Progress("await_application", 100);
        if (const Status opened = session_->Open(job_.port); !opened) {
            return PortOutcome::FailedFrom(opened.failure(), fields_);
        }
        std::optional<std::string> serialNumber;
        Step waited = Poll(
            [&] {
                const Result<std::string> answer = session_->ReadSerialNumber(1);
                serialNumber = answer ? std::optional(*answer) : std::nullopt;
                return answer.ok();
            },
            kApplicationWaitMs, "application_silent",
            "the application did not answer after the update");
        if (waited) {
            return waited;
        }
        const Result<std::string> version = session_->ReadVersion();
        if (!version) {
            return PortOutcome::FailedFrom(version.failure(), fields_);
        }
        fields_["sn"] = *serialNumber;
        fields_["version_after"] = *version;
        return std::nullopt;
    }

    // Asks until answered, the time is up, or a stop is requested. A question that could not
    // end within the limit (each takes about as long as the longest so far) is not asked, so
    // the wait lasts what the message says.
    template <typename Ask>
    Step Poll(Ask ask, uint32_t limitMs, const char* error, const std::string& message) {
        Clock& clock = job_.tool.clock;
        const uint32_t start = clock.NowMs();
        uint32_t longestAsk = 0;
        for (;;) {
            const uint32_t asked = clock.NowMs();
            if (ask()) {
                return std::nullopt;
            }
            longestAsk = std::max(longestAsk, clock.NowMs() - asked);
            if (job_.tool.stopRequested()) {
                return Interrupted();
            }
            const uint32_t waited = clock.NowMs() - start;
            if (waited + kPollPauseMs + longestAsk > limitMs) {
                return PortOutcome::Failed(error, message + " in " + SecondsText(waited), fields_);
            }
            clock.Sleep(kPollPauseMs);
        }
    }

    // What is true of the module once the job stopped, so the user knows what to do next.
    PortOutcome Interrupted() const {
        std::string message;
        switch (module_) {
            case Where::Application:
                message =
                    "stopped by an interrupt before the firmware-update command: nothing "
                    "was sent, the module runs its application as before";
                break;
            case Where::BootLoader:
                message = "stopped by an interrupt during " + stage_ +
                          ": the module waits in its boot loader (or is on its way there); run "
                          "the update again to finish it";
                break;
            case Where::Restarting:
                message =
                    "stopped by an interrupt while the application started: the image went "
                    "through, and the module is restarting with it";
                break;
        }
        return PortOutcome::Failed("interrupted", message, fields_);
    }

    void Progress(const std::string& stage, int percent) {
        if (stage == stage_ && percent == percent_ && attempt_ == progressAttempt_) {
            return;
        }
        stage_ = stage;
        percent_ = percent;
        progressAttempt_ = attempt_;
        Event known = Event::object();
        if (fields_.contains("sn")) {
            known["sn"] = fields_["sn"];
        }
        if (stage == "download" && attempt_ > 1) {
            known["attempt"] = attempt_;
        }
        job_.Progress(stage, percent, known);
    }

    // Where the module is, as far as this job has taken it.
    enum class Where { Application, BootLoader, Restarting };

    const PortJob& job_;
    bool awaitRestart_;
    Where module_ = Where::Application;
    const FirmwareInput& input_;
    std::unique_ptr<ModuleSession> session_;
    BootLoaderLine boot_;
    Event fields_ = Event::object();
    std::string stage_;
    int percent_ = -1;
    int attempt_ = 1;  // of the download
    int progressAttempt_ = 1;
};

}  // namespace

int RunUpdate(Tool& tool, const PortChoice& choice, bool allPorts, const std::string& file) {
    std::string error;
    const std::unique_ptr<FirmwareInput> input = LoadFirmwareInput(file, error);
    if (!input) {
        return UsageError(std::cerr, error);
    }
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "update", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        [&](const PortJob& job) { return ModuleUpdate(job, *input, !allPorts).Run(allPorts); });
    const bool interrupted = tool.stopRequested();
    const int status = ExitStatusOf(tool, kinds, !allPorts);
    tool.output.Emit(SummaryEvent("update", kinds, interrupted, status));
    return status;
}

}  // namespace vm430::cli
