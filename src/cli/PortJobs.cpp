/*
 * Runs one job per COM port, each on its own thread with its own serial ports, and turns each
 * outcome into a result event that is emitted and, with a record, appended. Each port's outcome
 * kind comes back in the ports' order. ExitStatusOf folds those kinds, the stop flag and record
 * loss into one exit status, and SummaryEvent counts them. Skipped ports produce no result event
 * and fall in no summary total.
 */
#include "PortJobs.h"

#include <algorithm>
#include <thread>

#include "ExitCode.h"

namespace vm430::cli {

namespace {

using Kind = PortOutcome::Kind;

size_t Count(const std::vector<Kind>& kinds, Kind kind) {
    return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), kind));
}

// The module's result stands; only its record line is missing (or may be).
Event RecordNotice(int port, const LineAppend& kept) {
    // NotWritten gets the "could not be written" wording; any other fault means the line went out
    // but the disk did not confirm it.
    const std::string what = kept.fault == LineFault::NotWritten
                                 ? " could not be written: "
                                 : " was written, but the disk did not confirm it: ";
    return {{"event", "notice"},
            {"port", port},
            {"ok", false},
            {"error", "record_unwritten"},
            {"message", "the record line of COM" + std::to_string(port) + what + kept.cause}};
}

// One port's job on the calling thread: its result said and recorded as soon as it ends.
Kind RunOne(Tool& tool, std::string_view op, int port, int attempts, const Job& job) {
    const std::unique_ptr<SerialPorts> ports = tool.portsForThread();
    // Taken before the job runs, so duration_ms covers the whole job.
    const uint32_t start = tool.clock.NowMs();
    PortOutcome outcome = job(PortJob{port, attempts, *ports, tool});
    // A skipped port leaves no trace: no result event and no record line.
    if (outcome.kind == Kind::Skipped) {
        return outcome.kind;
    }
    const Event result = ResultEvent(op, port, outcome, tool.clock.NowMs() - start);
    // The result is emitted before the record is tried, so a failed append only adds a notice and
    // never changes the port's kind.
    tool.output.Emit(result);
    if (tool.record != nullptr) {
        if (const LineAppend kept = tool.record->Append(result); !kept.ok()) {
            tool.output.Emit(RecordNotice(port, kept));
        }
    }
    return outcome.kind;
}

}  // namespace

PortOutcome PortOutcome::NoModuleFrom(const Failure& failure, Event fields) {
    return {Kind::NoModule, std::move(fields), std::string(ReasonName(failure.reason)),
            Describe(failure)};
}

PortOutcome PortOutcome::FailedFrom(const Failure& failure, Event fields) {
    return {Kind::Failed, std::move(fields), std::string(ReasonName(failure.reason)),
            Describe(failure)};
}

PortOutcome PortOutcome::Failed(std::string error, std::string message, Event fields) {
    return {Kind::Failed, std::move(fields), std::move(error), std::move(message)};
}

std::unique_ptr<ModuleSession> PortJob::Session() const {
    return std::make_unique<ModuleSession>(ports, tool.clock, tool.pump, tool.random, tool.trace);
}

void PortJob::Progress(std::string_view stage, int percent, const Event& fields) const {
    Event event = {{"event", "progress"}, {"port", port}, {"stage", stage}, {"percent", percent}};
    event.update(fields);
    tool.output.Emit(event);
}

Event ResultEvent(std::string_view op, int port, const PortOutcome& outcome, uint32_t durationMs) {
    Event event = {{"event", "result"}, {"op", op}, {"port", port}};
    // The job's fields go in first, and ok, error, message, no_module and duration_ms are set
    // after, so a job field cannot override them. A Done outcome carries no error or message; a
    // NoModule one adds no_module true.
    if (outcome.fields.is_object()) {
        event.update(outcome.fields);
    }
    event["ok"] = outcome.kind == Kind::Done;
    if (outcome.kind != Kind::Done) {
        event["error"] = outcome.error;
        event["message"] = outcome.message;
    }
    if (outcome.kind == Kind::NoModule) {
        event["no_module"] = true;
    }
    event["duration_ms"] = durationMs;
    return event;
}

std::vector<Kind> RunOnPorts(Tool& tool, std::string_view op, const std::vector<int>& ports,
                             const std::function<int(int)>& attemptsFor, const Job& job) {
    // Preset to Skipped. Each thread writes only its own index, so the vector needs no lock, and
    // the by-reference capture stays valid because every thread is joined before return.
    std::vector<Kind> kinds(ports.size(), Kind::Skipped);
    std::vector<std::thread> threads;
    threads.reserve(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
        threads.emplace_back(
            [&, i] { kinds[i] = RunOne(tool, op, ports[i], attemptsFor(ports[i]), job); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return kinds;
}

int ExitStatusOf(const std::vector<Kind>& kinds, bool noModuleFails, bool interrupted,
                 bool recordLost) {
    // Checked in this order: a stop wins over everything, then any failure or lost record line,
    // then no module done at all. Example: {Done, NoModule} gives kExitDone, or kExitFailed when
    // noModuleFails; all Skipped or an empty list gives kExitNoModule.
    if (interrupted) {
        return kExitInterrupted;
    }
    if (Count(kinds, Kind::Failed) > 0 || recordLost) {
        return kExitFailed;
    }
    if (Count(kinds, Kind::Done) == 0) {
        return kExitNoModule;
    }
    return noModuleFails && Count(kinds, Kind::NoModule) > 0 ? kExitFailed : kExitDone;
}

int ExitStatusOf(const Tool& tool, const std::vector<Kind>& kinds, bool noModuleFails) {
    return ExitStatusOf(kinds, noModuleFails, tool.stopRequested(),
                        tool.record != nullptr && tool.record->Lost());
}

Event SummaryEvent(std::string_view op, const std::vector<Kind>& kinds, bool interrupted,
                   int exitStatus) {
    // Skipped ports fall in none of the three counts; ok follows the exit status, so a lost record
    // line makes it false too.
    return {{"event", "summary"},
            {"op", op},
            {"ok", exitStatus == kExitDone},
            {"done", Count(kinds, Kind::Done)},
            {"failed", Count(kinds, Kind::Failed)},
            {"no_module", Count(kinds, Kind::NoModule)},
            {"interrupted", interrupted},
            {"exit_code", exitStatus}};
}

}  // namespace vm430::cli
