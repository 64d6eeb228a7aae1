#include "Event.h"

#include <algorithm>
#include <cstdio>

namespace vm430::cli {

std::string JsonLine(const Event& event) {
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Event ExciterJson(const ExciterSettings& settings) {
    char id[8];
    std::snprintf(id, sizeof id, "%04X", settings.id);
    Event exciter;
    exciter["delay_ms"] = settings.delay * exciter::kDelayUnitMs;
    exciter["id"] = id;
    exciter["enabled"] = settings.enabled;
    return exciter;
}

std::string ExciterText(const Event& exciter) {
    return "delay " + std::to_string(exciter.value("delay_ms", 0)) + " ms, ID " +
           exciter.value("id", std::string("?")) + ", " +
           (exciter.value("enabled", false) ? "enabled" : "disabled");
}

std::string FieldText(const Field16& field) {
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace vm430::cli
