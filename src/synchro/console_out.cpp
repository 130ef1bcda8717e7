/*
 * Escapes the text first and adds the newline after, so that one call writes exactly one line.
 */
#include "synchro/console_out.hpp"

#include <string>

#include "core/console.hpp"
#include "core/control_escape.hpp"

namespace synchro {

void StdoutLine(std::string_view text) {
    std::string line;
    core::AppendEscapedControls(line, text);
    line += '\n';
    core::WriteOut(line);
}

}  // namespace synchro
