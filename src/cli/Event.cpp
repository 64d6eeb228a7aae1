/*
 * Renders events and module text for output: compact JSON lines, terminal-safe text through a
 * small UTF-8 decoder, column cutting, and the JSON and text forms of exciter settings and 16-byte
 * fields.
 */
#include "Event.h"

#include <algorithm>
#include <cstdio>

namespace vm430::cli {

std::string JsonLine(const Event& event) {
    // Compact output (indent -1) with non-ASCII kept as UTF-8; the replace handler turns invalid
    // bytes into U+FFFD instead of throwing.
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence at the start of text and its code point, or 0 when the
// bytes there are not one (overlong, a surrogate, past U+10FFFF, cut short).
size_t DecodeOne(std::string_view text, char32_t& point) {
    const auto lead = static_cast<unsigned char>(text[0]);
    size_t length = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2, lowest = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, lowest = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, lowest = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if (!IsContinuation(next)) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts with point 0x03 and ends as 0xE9.
        point = (point << 6) | (next & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // lowest rejects overlong forms; for example, C0 80 decodes to 0, below the two-byte minimum
    // 0x80.
    return point < lowest || surrogate || point > 0x10FFFF ? 0 : length;
}

bool IsControl(char32_t point) {
    return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string safe;
    safe.reserve(text.size());
    while (!text.empty()) {
        char32_t point = 0;
        const size_t length = DecodeOne(text, point);
        if (length == 0) {
            safe += "\xEF\xBF\xBD";  // U+FFFD
        } else if (IsControl(point)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, point < 0x80 ? "\\x%02X" : "\\u%04X",
                          static_cast<unsigned>(point));
            safe += escaped;
        } else {
            safe.append(text.substr(0, length));
        }
        // An invalid sequence skips only its first byte, so a valid character after a stray byte
        // survives.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return safe;
}

std::string CutToColumns(std::string_view text, size_t columns) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes count, and the cut falls at the lead byte of character columns+1; for
        // example, columns 2 on "héllo" returns "hé" with both bytes of é.
        if (!IsContinuation(static_cast<unsigned char>(text[i])) && characters++ == columns) {
            return std::string(text.substr(0, i));
        }
    }
    return std::string(text);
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
    // With no zero byte, all 16 bytes are kept.
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    return std::string(field.begin(), end);
}

}  // namespace vm430::cli
