/*
 * Sets the exciter on each chosen port by merging the requested change into the values the module
 * holds, writing them, and checking what it reads back. A port named but empty counts as a
 * failure.
 */
#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

PortOutcome SetExciterJob(const PortJob& job, const ExciterChange& change) {
    Event fields = Event::object();
    ExciterSettings wanted;
    ExciterSettings after;
    const auto write = [&](ModuleSession& session, const ExciterSettings& before) {
        // Merged with the values read before the write, so untouched settings keep their values;
        // wanted is kept for the readback comparison.
        wanted = Merged(before, change);
        return session.WriteExciter(wanted);
    };
    if (std::optional<PortOutcome> failed = ChangeExciter(job, write, fields, after)) {
        return *failed;
    }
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
    // Each field left unset in the change keeps its current value: current {delay 5, id 2, enabled
    // true} with only enabled false gives {5, 2, false}.
    return {change.delay.value_or(current.delay), change.id.value_or(current.id),
            change.enabled.value_or(current.enabled)};
}

int RunSetExciter(Tool& tool, const PortChoice& choice, const ExciterChange& change) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "set-exciter", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        [&change](const PortJob& job) { return SetExciterJob(job, change); });
    return ExitStatusOf(tool, kinds, true);
}

}  // namespace vm430::cli
