/*
 * Reads line settings text such as "115200,n,8,1". SplitFields cuts it at the commas into exactly
 * four trimmed fields, and each field goes to its own parser. ParseLineSettings then checks the
 * ranges and builds the result; any field that fails gives nothing.
 */
#include "LineSettings.h"

#include <array>
#include <cctype>
#include <charconv>

namespace vm430 {

namespace {

constexpr size_t kFieldCount = 4;

std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The fields between the commas, trimmed; nothing unless there are exactly four.
std::optional<std::array<std::string_view, kFieldCount>> SplitFields(std::string_view text) {
    std::array<std::string_view, kFieldCount> fields;
    for (size_t i = 0; i < kFieldCount; ++i) {
        const size_t comma = text.find(',');
        const bool last = i + 1 == kFieldCount;
        // A comma must follow each of the first three fields and none may follow the fourth:
        // "9600,n,8" fails at the third field, and "9600,n,8,1,2" fails at the fourth.
        if (last != (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        fields[i] = Trimmed(text.substr(0, comma));
        text = last ? std::string_view{} : text.substr(comma + 1);
    }
    return fields;
}

std::optional<int> ParseInteger(std::string_view text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // An empty field is refused, and stop != end refuses trailing text such as "8x"; from_chars
    // also fails on a leading "+" or on a value beyond int.
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::optional<Parity> ParseParity(std::string_view text) {
    if (text.size() != 1) {
        return std::nullopt;
    }
    switch (std::tolower(static_cast<unsigned char>(text[0]))) {
        case 'n':
            return Parity::None;
        case 'e':
            return Parity::Even;
        case 'o':
            return Parity::Odd;
        case 'm':
            return Parity::Mark;
        case 's':
            return Parity::Space;
        default:
            return std::nullopt;
    }
}

std::optional<StopBits> ParseStopBits(std::string_view text) {
    if (text == "1") {
        return StopBits::One;
    }
    // Only these exact spellings are accepted, so "1.0" or "2.0" gives nothing.
    if (text == "1.5") {
        return StopBits::OneAndHalf;
    }
    if (text == "2") {
        return StopBits::Two;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LineSettings> ParseLineSettings(std::string_view text) {
    const auto fields = SplitFields(text);
    if (!fields) {
        return std::nullopt;
    }
    const std::optional<int> baud = ParseInteger((*fields)[0]);
    const std::optional<Parity> parity = ParseParity((*fields)[1]);
    const std::optional<int> dataBits = ParseInteger((*fields)[2]);
    const std::optional<StopBits> stopBits = ParseStopBits((*fields)[3]);
    // Parity and stop bits were already checked by their parsers; here the baud must be positive
    // and the data bits 5 to 8, so "0,n,8,1" and "9600,n,9,1" give nothing.
    if (!baud || *baud <= 0 || !parity || !dataBits || *dataBits < 5 || *dataBits > 8 ||
        !stopBits) {
        return std::nullopt;
    }
    return LineSettings{*baud, *parity, *dataBits, *stopBits};
}

}  // namespace vm430
