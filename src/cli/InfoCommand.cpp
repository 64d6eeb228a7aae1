/*
 * Reads one module's identity, exciter parameters and, with --user, its user data, on each chosen
 * port. RunInfo hands InfoJob to RunOnPorts, and each job opens its own session and goes in a
 * fixed order: contact, session key, exciter, then the banks and the Pexora entries. Every step
 * adds to one fields object, and each failing step builds its outcome from it, so a failure still
 * reports what was read before it.
 */
#include "Commands.h"
#include "ModuleSteps.h"

namespace vm430::cli {

namespace {

constexpr uint8_t kUserBanks = 16;
constexpr uint8_t kPexoraEntries = 8;

// Entries read one after the other as texts; the first that fails ends the job.
template <typename Read>
std::optional<PortOutcome> ReadTexts(uint8_t count, const char* what, Read read, Event& list,
                                     const Event& fields) {
    // Reset first, so a list passed in never keeps entries from an earlier call.
    list = Event::array();
    for (uint8_t index = 0; index < count; ++index) {
        const Result<Field16> entry = read(index);
        if (!entry) {
            PortOutcome failed = PortOutcome::FailedFrom(entry.failure(), fields);
            // Numbered from 1 for people: a failure at index 2 of the banks reads "bank 3: ...".
            failed.message =
                std::string(what) + " " + std::to_string(index + 1) + ": " + failed.message;
            return failed;
        }
        list.push_back(FieldText(*entry));
    }
    return std::nullopt;
}

std::optional<PortOutcome> ReadUserData(ModuleSession& session, Event& fields) {
    Event banks;
    Event pexora;
    if (auto failed = ReadTexts(
            kUserBanks, "bank", [&](uint8_t i) { return session.ReadUserBank(i); }, banks,
            fields)) {
        return failed;
    }
    if (auto failed = ReadTexts(
            kPexoraEntries, "Pexora entry", [&](uint8_t i) { return session.ReadPexora(i); },
            pexora, fields)) {
        return failed;
    }
    // Written only once both lists are complete, so a failed read leaves neither list in fields
    // nor in the failed outcome.
    fields["banks"] = banks;
    fields["pexora"] = pexora;
    return std::nullopt;
}

PortOutcome InfoJob(const PortJob& job, bool userData) {
    // The session belongs to this job alone and is released on every return below.
    const std::unique_ptr<ModuleSession> session = job.Session();
    Event fields = Event::object();
    if (std::optional<PortOutcome> failed = Contact(job, *session, fields)) {
        return *failed;
    }
    ExciterSettings exciter;
    if (std::optional<PortOutcome> failed = AgreeKeyAndReadExciter(*session, exciter, fields)) {
        return *failed;
    }
    fields["exciter"] = ExciterJson(exciter);
    if (userData) {
        if (std::optional<PortOutcome> failed = ReadUserData(*session, fields)) {
            return *failed;
        }
    }
    return {PortOutcome::Kind::Done, fields, {}, {}};
}

}  // namespace

int RunInfo(Tool& tool, const PortChoice& choice, bool userData) {
    const std::vector<PortOutcome::Kind> kinds = RunOnPorts(
        tool, "info", choice.ports, [&](int port) { return choice.AttemptsFor(port); },
        [userData](const PortJob& job) { return InfoJob(job, userData); });
    return ExitStatusOf(tool, kinds, true);
}

}  // namespace vm430::cli
