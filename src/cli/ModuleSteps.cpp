#include "ModuleSteps.h"

namespace vm430::cli {

std::optional<PortOutcome> Contact(const PortJob& job, ModuleSession& session, Event& fields) {
    if (const Status opened = session.Open(job.port); !opened) {
        return PortOutcome::NoModuleFrom(opened.failure(), fields);
    }
    const Result<ModuleSession::Identity> identity = session.Identify(job.attempts);
    if (!identity) {
        return PortOutcome::NoModuleFrom(identity.failure(), fields);
    }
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

std::optional<PortOutcome> ChangeExciter(const PortJob& job, const ExciterChangeStep& change,
                                         Event& fields, ExciterSettings& after) {
    const std::unique_ptr<ModuleSession> session = job.Session();
    if (std::optional<PortOutcome> failed = Contact(job, *session, fields)) {
        return failed;
    }
    ExciterSettings before;
    if (std::optional<PortOutcome> failed = AgreeKeyAndReadExciter(*session, before, fields)) {
        return failed;
    }
    fields["exciter_before"] = ExciterJson(before);
    if (const Status changed = change(*session, before); !changed) {
        return PortOutcome::FailedFrom(changed.failure(), fields);
    }
    if (std::optional<PortOutcome> failed = ReadExciterValues(*session, after, fields)) {
        return failed;
    }
    fields["exciter_after"] = ExciterJson(after);
    return std::nullopt;
}

}  // namespace vm430::cli
