#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

PortOutcome SetExciterJob(const PortJob& job, const ExciterChange& change) {
    const std::unique_ptr<ModuleSession> session = job.Session();
    Event fields = Event::object();
    if (std::optional<PortOutcome> failed = Contact(job, *session, fields)) {
        return *failed;
    }
    ExciterSettings before;
    if (std::optional<PortOutcome> failed = AgreeKeyAndReadExciter(*session, before, fields)) {
        return *failed;
    }
    fields["exciter_before"] = ExciterJson(before);
    const ExciterSettings wanted = Merged(before, change);
    if (const Status written = session->WriteExciter(wanted); !written) {
        return PortOutcome::FailedFrom(written.failure(), fields);
    }
    ExciterSettings after;
    if (std::optional<PortOutcome> failed = ReadExciterValues(*session, after, fields)) {
        return *failed;
    }
    fields["exciter_after"] = ExciterJson(after);
    if (after != wanted) {
        return PortOutcome::Failed("readback_mismatch",
                                   "the module holds " + ExciterText(ExciterJson(after)) +
                                       " instead of " + ExciterText(ExciterJson(wanted)),
                                   fields);
    }
    return {PortOutcome::Kind::Done, fields, {}, {}};
}

}  // namespace

ExciterSettings Merged(const ExciterSettings& current, const ExciterChange& change) {
    return {change.delay.value_or(current.delay), change.id.value_or(current.id),
            change.enabled.value_or(current.enabled)};
}

int RunSetExciter(Tool& tool, const PortChoice& choice, const ExciterChange& change) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "set-exciter", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        [&change](const PortJob& job) { return SetExciterJob(job, change); });
    return ExitStatusOf(kinds, true, tool.stopRequested());
}

}  // namespace vm430::cli
