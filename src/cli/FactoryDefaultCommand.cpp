#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

PortOutcome FactoryDefaultJob(const PortJob& job) {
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
    if (const Status restored = session->FactoryDefault(); !restored) {
        return PortOutcome::FailedFrom(restored.failure(), fields);
    }
    ExciterSettings after;
    if (std::optional<PortOutcome> failed = ReadExciterValues(*session, after, fields)) {
        return *failed;
    }
    fields["exciter_after"] = ExciterJson(after);
    return {PortOutcome::Kind::Done, fields, {}, {}};
}

}  // namespace

int RunFactoryDefault(Tool& tool, const PortChoice& choice) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "factory-default", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        FactoryDefaultJob);
    return ExitStatusOf(kinds, true, tool.stopRequested());
}

}  // namespace vm430::cli
