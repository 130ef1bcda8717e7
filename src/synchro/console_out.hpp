#pragma once

#include <string_view>

namespace synchro {

// One line on standard output, control characters escaped: the pulls'
// diagnostic lines, which the log does not get.
void StdoutLine(std::string_view text);

}  // namespace synchro
