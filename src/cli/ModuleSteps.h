#pragma once

#include <functional>
#include <optional>

#include "PortJobs.h"

namespace vm430::cli {

// Steps that several commands take with a module. Each gives nothing when it went well, or the
// outcome that ends the job.

// Opens the job's port and asks for the S/N and the version as a scan does; fields gets "sn"
// and "version". A port that will not open, or no answer, is a port without a module.
std::optional<PortOutcome> Contact(const PortJob& job, ModuleSession& session, Event& fields);

// The session key first, as the window's scan agrees it, then the exciter parameters.
std::optional<PortOutcome> AgreeKeyAndReadExciter(ModuleSession& session, ExciterSettings& settings,
                                                  const Event& fields);

// What a command does to the exciter parameters, given those the module held before.
using ExciterChangeStep = std::function<Status(ModuleSession&, const ExciterSettings& before)>;

// A change of the exciter parameters, read before and after: contact, the session key, the
// parameters ("exciter_before" in fields), the change, the parameters again ("exciter_after",
// and into after).
std::optional<PortOutcome> ChangeExciter(const PortJob& job, const ExciterChangeStep& change,
                                         Event& fields, ExciterSettings& after);

}  // namespace vm430::cli
