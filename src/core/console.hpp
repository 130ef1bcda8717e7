#pragma once

#include <string>
#include <string_view>

namespace core {

// "2006/01/02 15:04:05" in local time: the stamp of console lines.
std::string ConsoleStamp();

// One line on standard error: the stamp, a blank, the text.
void ConsoleLine(std::string_view text);

// Console error line of the handlers: stamp, blank, label, blank, error text.
void ConsoleError(std::string_view label, std::string_view error);

}  // namespace core
