/*
 * Writes a text to standard output as one line, adding the newline after the controls are escaped.
 */
#include "sync/console_out.hpp"

#include <cstdio>
#include <string>

#include "core/control_escape.hpp"

namespace synchro {

void StdoutLine(std::string_view text) {
    std::string line;
    core::AppendEscapedControls(line, text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace synchro
