#pragma once

#include <optional>

#include "PortJobs.h"

namespace vm430::cli {

// Steps that several commands take with a module. Each gives nothing when it went well, or the
// outcome that ends the job.

// Opens the job's port and asks for the S/N and the version as a scan does; fields gets "sn"
// and "version". A port that will not open, or no answer, is a port without a module.
std::optional<PortOutcome> Contact(const PortJob& job, ModuleSession& session, Event& fields);

// The four exciter parameters, each of which must come with its value.
std::optional<PortOutcome> ReadExciterValues(ModuleSession& session, ExciterSettings& settings,
                                             const Event& fields);

// The session key first, as the window's scan agrees it, then the exciter parameters.
std::optional<PortOutcome> AgreeKeyAndReadExciter(ModuleSession& session, ExciterSettings& settings,
                                                  const Event& fields);

}  // namespace vm430::cli
