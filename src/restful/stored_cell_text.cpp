#include "restful/stored_cell_text.hpp"

#include "core/utf8.hpp"

namespace restful {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_x" and four hex digits at `at`: a reader takes them for an escape when a
// "_" follows, and the escape of the next character would begin with one.
bool EscapeAt(std::string_view s, std::size_t at) {
    if (at + 6 > s.size() || s[at] != '_' || s[at + 1] != 'x') return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!IsHex(s[i])) return false;
    }
    return true;
}

void AppendEscape(std::string& out, unsigned code) {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
    out += '_';
}

// A character that XML 1.0 cannot carry as itself (a carriage return would
// read back as a line feed).
bool NeedsEscape(unsigned char b) { return b < 0x20 && b != '\t' && b != '\n'; }

// U+FFFE and U+FFFF (EF BF BE, EF BF BF), which are no XML characters.
bool IsNonCharacter(std::string_view s, std::size_t at) {
    return static_cast<unsigned char>(s[at]) == 0xEF && static_cast<unsigned char>(s[at + 1]) == 0xBF &&
           (static_cast<unsigned char>(s[at + 2]) & 0xFE) == 0xBE;
}

}  // namespace

std::string StoredCellText(std::string_view text, bool& cut) {
    std::string out;
    out.reserve(text.size());
    std::size_t units = 0;
    cut = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto b = static_cast<unsigned char>(text[at]);
        const std::size_t length = core::Utf8Length(text, at);
        const std::size_t needs = length == 4 ? 2 : 1;  // a surrogate pair beyond U+FFFF
        if (units + needs > kCellCharacters) {
            cut = true;
            break;
        }
        units += needs;
        if (EscapeAt(text, at)) {
            out += "_x005F_";
            at += 1;
        } else if (length == 0) {
            out += "\xEF\xBF\xBD";
            at += 1;
        } else if (length == 1 && NeedsEscape(b)) {
            AppendEscape(out, b);
            at += 1;
        } else if (length == 3 && IsNonCharacter(text, at)) {
            AppendEscape(out, 0xFFFE | (static_cast<unsigned char>(text[at + 2]) & 1));
            at += 3;
        } else {
            out.append(text.data() + at, length);
            at += length;
        }
    }
    return out;
}

}  // namespace restful
