/*
 * Copies the text in runs of plain bytes, broken only where a control byte is replaced by its
 * escape.
 */
#include "core/control_escape.hpp"

namespace core {

void AppendEscapedControls(std::string& out, std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a UTF-8 byte from 0x80 up could be negative as a char and pass for a
        // control character.
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f) continue;
        out.append(text, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
        }
    }
    out.append(text, plain, text.size() - plain);
}

}  // namespace core
