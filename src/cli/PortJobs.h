#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Event.h"
#include "Tool.h"

namespace vm430::cli {

// How one module's job ended.
struct PortOutcome {
    enum class Kind {
        Done,
        Failed,    // the module answered, then an operation failed
        NoModule,  // the port could not be used, or nothing answered on it
        Skipped,   // nothing to do on this port: no result is reported
    };
    Kind kind = Kind::Done;
    Event fields = Event::object();  // what the job learnt: sn, versions, exciter values, ...
    std::string error;               // a session reason's name, or the tool's own
    std::string message;

    static PortOutcome NoModuleFrom(const Failure& failure, Event fields = Event::object());
    static PortOutcome FailedFrom(const Failure& failure, Event fields);
    static PortOutcome Failed(std::string error, std::string message, Event fields);
};

// What a job has to work with on its port, on its own thread.
struct PortJob {
    int port;
    int attempts;  // S/N attempts of the first contact
    SerialPorts& ports;
    Tool& tool;

    std::unique_ptr<ModuleSession> Session() const;
    // A progress event of this job.
    void Progress(std::string_view stage, int percent, const Event& fields) const;
};

using Job = std::function<PortOutcome(const PortJob&)>;

// The result event of a job: {"event": "result", "op", "port", its fields, "ok", ...}.
Event ResultEvent(std::string_view op, int port, const PortOutcome& outcome, uint32_t durationMs);

// Runs the job on every port at once, each on a thread of its own with serial ports of its
// own; says each result (and records it) as it ends; gives the outcomes in the ports' order.
// attemptsFor gives the S/N attempts of a port's first contact.
std::vector<PortOutcome::Kind> RunOnPorts(Tool& tool, std::string_view op,
                                          const std::vector<int>& ports,
                                          const std::function<int(int)>& attemptsFor,
                                          const Job& job);

// The exit status of a command that ran on ports. noModuleFails: a port without a module is
// a failure (it was asked for by name), not just a port where nothing was found. A record line
// that was lost makes the status 1 without making any module a failed one.
int ExitStatusOf(const std::vector<PortOutcome::Kind>& kinds, bool noModuleFails, bool interrupted,
                 bool recordLost = false);
// The same for the tool as it stands: stopped or not, its record whole or not.
int ExitStatusOf(const Tool& tool, const std::vector<PortOutcome::Kind>& kinds, bool noModuleFails);

// The closing summary event of a command on ports.
Event SummaryEvent(std::string_view op, const std::vector<PortOutcome::Kind>& kinds,
                   bool interrupted, int exitStatus);

}  // namespace vm430::cli
