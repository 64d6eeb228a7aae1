#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm430::cli {

// A list of COM numbers as a person writes it: "3", "1,4,7", "1-8" or a mix ("1-4,9"), each
// number 1 to 16. The numbers in the order given, each once; nothing, with the reason in error,
// for anything else.
std::optional<std::vector<int>> ParsePortList(std::string_view text, std::string& error);

// Every COM number the tool can address.
std::vector<int> AllPorts();

}  // namespace vm430::cli
