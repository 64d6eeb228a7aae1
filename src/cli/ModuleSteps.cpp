/*
 * Module steps shared by several commands: contact, the session key with an exciter read, and a
 * guarded change of the exciter parameters. ChangeExciter runs them in order on one session and
 * checks for a stop at each point before the change is sent. Every failing step builds its outcome
 * from the fields gathered so far, so the outcome still carries the S/N, the version or the
 * earlier reading.
 */
#include "ModuleSteps.h"

namespace vm430::cli {

std::optional<PortOutcome> Contact(const PortJob& job, ModuleSession& session, Event& fields) {
    // A port that will not open counts as no module, like one that never answers, not as a failed
    // operation.
    if (const Status opened = session.Open(job.port); !opened) {
        return PortOutcome::NoModuleFrom(opened.failure(), fields);
    }
    const Result<ModuleSession::Identity> identity = session.Identify(job.attempts);
    if (!identity) {
        return PortOutcome::NoModuleFrom(identity.failure(), fields);
    }
    // Filled only after identification succeeds; a failure above leaves fields untouched.
    fields["sn"] = identity->serialNumber;
    fields["version"] = identity->version;
    return std::nullopt;
}

namespace {

// The four exciter parameters, each of which must come with its value.
std::optional<PortOutcome> ReadExciterValues(ModuleSession& session, ExciterSettings& settings,
                                             const Event& fields) {
    ExciterReading reading;
    if (const Status read = session.ReadExciter(reading); !read) {
        return PortOutcome::FailedFrom(read.failure(), fields);
    }
    const std::optional<ExciterSettings> values = reading.Settings();
    // Settings() gives nothing when any parameter lacks its value, so a partial reading is never
    // handed on.
    if (!values) {
        return PortOutcome::Failed("exciter_unreadable",
                                   "an exciter parameter came back without its value", fields);
    }
    settings = *values;
    return std::nullopt;
}

}  // namespace

std::optional<PortOutcome> AgreeKeyAndReadExciter(ModuleSession& session, ExciterSettings& settings,
                                                  const Event& fields) {
    if (const Status key = session.AgreeKey(); !key) {
        return PortOutcome::FailedFrom(key.failure(), fields);
    }
    return ReadExciterValues(session, settings, fields);
}

// A stop before the change leaves the module as it was; once the change is under way it is
// finished and read back, so that the result says what the module holds.
std::optional<PortOutcome> StoppedBeforeChange(const PortJob& job, const Event& fields) {
    if (!job.tool.stopRequested()) {
        return std::nullopt;
    }
    return PortOutcome::Failed(
        "interrupted",
        "stopped by an interrupt before anything was written: the module holds what it held",
        fields);
}

std::optional<PortOutcome> ChangeExciter(const PortJob& job, const ExciterChangeStep& change,
                                         Event& fields, ExciterSettings& after) {
    const std::unique_ptr<ModuleSession> session = job.Session();
    // Contact runs before the first stop check, so an interrupted outcome can still name the
    // module it reached.
    std::optional<PortOutcome> failed = Contact(job, *session, fields);
    // A stop outranks a contact failure: the outcome then says interrupted.
    if (std::optional<PortOutcome> stopped = StoppedBeforeChange(job, fields)) {
        return stopped;
    }
    if (failed) {
        return failed;
    }
    ExciterSettings before;
    if ((failed = AgreeKeyAndReadExciter(*session, before, fields))) {
        // Here too a requested stop is reported in place of the key or read failure.
        return StoppedBeforeChange(job, fields).value_or(*failed);
    }
    fields["exciter_before"] = ExciterJson(before);
    if (std::optional<PortOutcome> stopped = StoppedBeforeChange(job, fields)) {
        return stopped;
    }
    // No stop check past this point: once the change is sent, it and the read-back run to the end.
    if (const Status changed = change(*session, before); !changed) {
        return PortOutcome::FailedFrom(changed.failure(), fields);
    }
    if ((failed = ReadExciterValues(*session, after, fields))) {
        return failed;
    }
    fields["exciter_after"] = ExciterJson(after);
    return std::nullopt;
}

}  // namespace vm430::cli
