#pragma once

#include <string_view>

namespace core {

// True when the two texts differ at most in the letter case of ASCII letters.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace core
