#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Decodes %XX escapes (and "+" as a blank when `plusIsSpace`); nullopt on a bad escape.
std::optional<std::string> PercentDecode(std::string_view text, bool plusIsSpace);

}  // namespace http
