#pragma once

#include <string>
#include <string_view>

namespace core {

// Appends a value as log and console lines write it: control characters
// escaped ("\n", "\r", "\t", others as "\u00XX"), so that no value can end a
// line early or forge one. Everything else is copied as it is.
void AppendEscapedControls(std::string& out, std::string_view text);

}  // namespace core
