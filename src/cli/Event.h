#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ModuleSession.h"

namespace vm430::cli {

// One thing the tool tells: a JSON object whose "event" names its kind. The same object feeds
// the JSON Lines, the text for people and the service record, so the three never disagree.
using Event = nlohmann::ordered_json;

// One line of JSON; bytes that are not UTF-8 (a module's text may hold any) become U+FFFD.
std::string JsonLine(const Event& event);

// A module's text made harmless for a terminal: control characters (C0, DEL, C1) written as
// \xNN or \uNNNN, bytes that are not UTF-8 as U+FFFD; everything else as it came.
std::string TerminalText(std::string_view text);
// text cut to at most columns characters (a character of UTF-8 is one column).
std::string CutToColumns(std::string_view text, size_t columns);

// {"delay_ms": 500, "id": "1F2C", "enabled": true}
Event ExciterJson(const ExciterSettings& settings);
// "delay 500 ms, ID 1F2C, enabled"
std::string ExciterText(const Event& exciter);

// A text as the module keeps it in 16 bytes: up to the first zero byte.
std::string FieldText(const Field16& field);

}  // namespace vm430::cli
