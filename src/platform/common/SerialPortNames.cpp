/*
 * Maps serial ports to COM numbers. RankOf places a Linux device name in a fixed order: ttyUSB
 * ports, then ttyACM, then ttyS, each group ordered by its number. OrderSerialPorts sorts the
 * machine's ports in that order and leaves out console terminals. ComNumberOf reads the number out
 * of a name such as "com7", and WindowsComDevice builds the device path for a number.
 */
#include "SerialPortNames.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <string_view>

namespace vm430 {

namespace {

constexpr std::array<std::string_view, 3> kGroups = {"ttyUSB", "ttyACM", "ttyS"};

// Compares by group first, then by number, so ttyUSB2 comes before ttyUSB10 and both come before
// ttyACM0.
struct PortRank {
    size_t group;
    unsigned number;
    auto operator<=>(const PortRank&) const = default;
};

// Where a port stands in COM order; nothing for a port that is not counted.
std::optional<PortRank> RankOf(std::string_view name) {
    for (size_t group = 0; group < kGroups.size(); ++group) {
        if (!name.starts_with(kGroups[group])) {
            continue;
        }
        const std::string_view digits = name.substr(kGroups[group].size());
        unsigned number = 0;
        const char* end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, number);
        // Only the first matching prefix decides: "ttySAC0" matches "ttyS", its rest does not
        // parse, and the name is not counted. A sign or a trailing letter fails the same way.
        if (digits.empty() || error != std::errc{} || stop != end) {
            return std::nullopt;
        }
        return PortRank{group, number};
    }
    return std::nullopt;
}

}  // namespace

// Not only the scan's range: a port that the machine numbers above 16 opens by its number too.
std::string WindowsComDevice(int number) {
    if (number < kFirstComPort) {
        return {};
    }
    return "\\\\.\\COM" + std::to_string(number);
}

int ComNumberOf(std::string_view name) {
    constexpr std::string_view kPrefix = "COM";
    const bool prefixed =
        name.size() > kPrefix.size() &&
        std::ranges::equal(name.substr(0, kPrefix.size()), kPrefix, [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) == b;
        });
    // The letters match in either case. A leading zero, as in "COM07", a bare "COM" and any number
    // below kFirstComPort all give 0.
    if (!prefixed || name[kPrefix.size()] == '0') {
        return 0;
    }
    const std::string_view digits = name.substr(kPrefix.size());
    int number = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    return error == std::errc{} && stop == end && number >= kFirstComPort ? number : 0;
}

std::vector<std::string> OrderSerialPorts(const std::vector<std::string>& names,
                                          const std::vector<std::string>& consoleNames) {
    std::vector<std::pair<PortRank, std::string>> ranked;
    for (const std::string& name : names) {
        const std::optional<PortRank> rank = RankOf(name);
        if (rank && std::ranges::find(consoleNames, name) == consoleNames.end()) {
            ranked.emplace_back(*rank, name);
        }
    }
    std::ranges::sort(ranked);
    std::vector<std::string> ordered;
    for (auto& [rank, name] : ranked) {
        ordered.push_back(std::move(name));
    }
    return ordered;
}

}  // namespace vm430
