#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

PortOutcome ScanJob(const PortJob& job) {
    const std::unique_ptr<ModuleSession> session = job.Session();
    Event fields = Event::object();
    if (std::optional<PortOutcome> failed = Contact(job, *session, fields)) {
        return *failed;
    }
    return {PortOutcome::Kind::Done, fields, {}, {}};
}

}  // namespace

// Every port as the window scans one, all at once: the slowest port sets the time.
int RunScan(Tool& tool, const std::vector<int>& ports) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "scan", ports, [](int) { return kScanAttempts; }, ScanJob);
    const bool interrupted = tool.stopRequested();
    const int status = ExitStatusOf(tool, kinds, false);
    tool.output.Emit(SummaryEvent("scan", kinds, interrupted, status));
    return status;
}

}  // namespace vm430::cli
