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

std::optional<PortOutcome> AgreeKeyAndReadExciter(ModuleSession& session, ExciterSettings& settings,
                                                  const Event& fields) {
    if (const Status key = session.AgreeKey(); !key) {
        return PortOutcome::FailedFrom(key.failure(), fields);
    }
    return ReadExciterValues(session, settings, fields);
}

}  // namespace vm430::cli
