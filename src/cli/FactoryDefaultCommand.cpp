/*
 * Restores the exciter's factory values on each chosen port through the shared exciter-change
 * steps, with the usual per-port S/N attempts.
 */
#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

PortOutcome FactoryDefaultJob(const PortJob& job) {
    Event fields = Event::object();
    ExciterSettings after;
    // The restore ignores the settings ChangeExciter passes, since the module's own defaults
    // replace them.
    const auto restore = [](ModuleSession& session, const ExciterSettings&) {
        return session.FactoryDefault();
    };
    if (std::optional<PortOutcome> failed = ChangeExciter(job, restore, fields, after)) {
        return *failed;
    }
    return {PortOutcome::Kind::Done, fields, {}, {}};
}

}  // namespace

int RunFactoryDefault(Tool& tool, const PortChoice& choice) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "factory-default", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        FactoryDefaultJob);
    return ExitStatusOf(tool, kinds, true);
}

}  // namespace vm430::cli
