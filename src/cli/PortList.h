#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm430::cli {

// A list of COM numbers as a person writes it: "3", "1,4,7", "1-8" or a mix ("1-4,9"), each
// number 1 to 256 and named once. The numbers in the order given; nothing, with the reason in
// error, for anything else (a port named twice too: a module updated twice at once would
// have two writers).
std::optional<std::vector<int>> ParsePortList(std::string_view text, std::string& error);

// The ports a scan or update --all tries: COM1 to COM16.
std::vector<int> AllPorts();

}  // namespace vm430::cli
