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
constexpr uint32_t kPollPauseMs = 100;
// As many downloads as the window tries before it gives up.
constexpr int kDownloadAttempts = 4;

using Step = std::optional<PortOutcome>;

// One module's update on its port: the application sent to its boot loader, the image, the
// application started again and heard from. A module that a run before left in its boot
// loader goes straight to the download.
class ModuleUpdate {
public:
    ModuleUpdate(const PortJob& job, const FirmwareInput& input)
        : job_(job),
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
        if (Step absent = Before(inBootLoader)) {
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
        if (identity.reason() != Reason::Silence || !boot_.ResetToIsp()) {
            return PortOutcome::NoModuleFrom(identity.failure(), fields_);
        }
        inBootLoader = true;
        fields_["resumed"] = true;
        return std::nullopt;
    }

    // The firmware-update command as the window sends it, the port closed, then the boot loader
    // asked for until it answers.
    Step ToBootLoader() {
        Progress("enter_boot_loader", 0);
        (void)session_->EnterFirmwareUpdate();
        session_->Close();
        Progress("await_boot_loader", 0);
        return Poll([this] { return boot_.ResetToIsp(); }, kBootLoaderWaitMs, "boot_loader_silent",
                    "the boot loader did not answer");
    }

    Step Download() {
        Progress("download", 0);
        int attempts = 0;
        bool stored = false;
        while (!stored && attempts < kDownloadAttempts && !job_.tool.stopRequested()) {
            ++attempts;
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

    // Asks until answered, the time is up, or a stop is requested.
    template <typename Ask>
    Step Poll(Ask ask, uint32_t limitMs, const char* error, const std::string& message) {
        Clock& clock = job_.tool.clock;
        const uint32_t start = clock.NowMs();
        while (!ask()) {
            if (job_.tool.stopRequested()) {
                return Interrupted();
            }
            if (clock.NowMs() - start >= limitMs) {
                return PortOutcome::Failed(
                    error, message + " within " + std::to_string(limitMs / 1000) + " s", fields_);
            }
            clock.Sleep(kPollPauseMs);
        }
        return std::nullopt;
    }

    PortOutcome Interrupted() const {
        return PortOutcome::Failed(
            "interrupted",
            "stopped by an interrupt during " + stage_ + "; run the update again to finish it",
            fields_);
    }

    void Progress(const std::string& stage, int percent) {
        if (stage == stage_ && percent == percent_) {
            return;
        }
        stage_ = stage;
        percent_ = percent;
        Event known = Event::object();
        if (fields_.contains("sn")) {
            known["sn"] = fields_["sn"];
        }
        job_.Progress(stage, percent, known);
    }

    const PortJob& job_;
    const FirmwareInput& input_;
    std::unique_ptr<ModuleSession> session_;
    BootLoaderLine boot_;
    Event fields_ = Event::object();
    std::string stage_;
    int percent_ = -1;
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
        [&](const PortJob& job) { return ModuleUpdate(job, *input).Run(allPorts); });
    const bool interrupted = tool.stopRequested();
    const int status = ExitStatusOf(kinds, !allPorts, interrupted);
    tool.output.Emit(SummaryEvent("update", kinds, interrupted, status));
    return status;
}

}  // namespace vm430::cli
