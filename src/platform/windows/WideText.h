#pragma once

#include <string>
#include <string_view>

namespace vm430 {

// Our paths and names are UTF-8; Windows' own calls take UTF-16. Empty when text is no valid
// UTF-8.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace vm430
