/*
 * Parses a user's COM port list of comma-separated numbers and rising ranges into port numbers in
 * the order written, rejecting duplicates, and gives the fixed range a scan of all ports tries.
 */
#include "PortList.h"

#include <algorithm>
#include <charconv>

#include "SerialPortNames.h"

namespace vm430::cli {

namespace {

// Windows numbers its COM ports up to COM256; a list may name any of them.
constexpr int kHighestListedPort = 256;

std::optional<int> ComNumber(std::string_view text, std::string& error) {
    int number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, number);
    // The whole piece must be digits that from_chars consumes to the end, so "3a", " 3", "+3" and
    // an empty piece fail. A number too big for int also fails as not a COM number rather than as
    // out of range.
    if (text.empty() || problem != std::errc() || stop != end) {
        error.assign(1, '"').append(text).append("\" is not a COM number");
        return std::nullopt;
    }
    if (number < kFirstComPort || number > kHighestListedPort) {
        error.assign("COM").append(text).append(" is out of range: ports are COM1 to COM256");
        return std::nullopt;
    }
    return number;
}

// One item: a number, or a rising range of them.
bool AddItem(std::string_view item, std::vector<int>& ports, std::string& error) {
    const size_t dash = item.find('-');
    const std::optional<int> first = ComNumber(item.substr(0, dash), error);
    // Without a dash the whole item is the first number and the last is the same; with one,
    // "1-4-5" fails because "4-5" is not a whole number.
    const std::optional<int> last =
        dash == std::string_view::npos ? first : ComNumber(item.substr(dash + 1), error);
    if (!first || !last) {
        return false;
    }
    if (*last < *first) {
        error = "the range \"" + std::string(item) + "\" runs backwards";
        return false;
    }
    for (int number = *first; number <= *last; ++number) {
        // Duplicates are searched across all items parsed so far, so "1-3,2" fails at COM2.
        if (std::find(ports.begin(), ports.end(), number) != ports.end()) {
            error = "COM" + std::to_string(number) + " is named twice: name each port once";
            return false;
        }
        ports.push_back(number);
    }
    return true;
}

}  // namespace

std::optional<std::vector<int>> ParsePortList(std::string_view text, std::string& error) {
    std::vector<int> ports;
    for (;;) {
        const size_t comma = text.find(',');
        // An empty text, or an empty item from a trailing or doubled comma, fails in ComNumber.
        if (!AddItem(text.substr(0, comma), ports, error)) {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return ports;
        }
        text.remove_prefix(comma + 1);
    }
}

std::vector<int> AllPorts() {
    std::vector<int> ports;
    for (int number = kFirstComPort; number <= kLastComPort; ++number) {
        ports.push_back(number);
    }
    return ports;
}

}  // namespace vm430::cli
