#include "restful/stored_cell_text.hpp"

namespace restful {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "_xHHHH_" at `at`.
bool EscapeAt(std::string_view s, std::size_t at) {
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        if (!IsHex(s[i])) return false;
    }
    return true;
}

// The bytes of the UTF-8 character that begins at `at` (1 for a stray byte).
std::size_t CharacterBytes(std::string_view s, std::size_t at) {
    auto b = static_cast<unsigned char>(s[at]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    for (std::size_t i = 1; i < n; ++i) {
        if (at + i >= s.size() || (static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
    }
    return n;
}

}  // namespace

std::string StoredCellText(std::string_view text, bool& cut) {
    std::string out;
    out.reserve(text.size());
    std::size_t characters = 0;
    cut = false;
    for (std::size_t at = 0; at < text.size();) {
        const bool escape = EscapeAt(text, at);
        const std::string_view piece = escape ? std::string_view("_x005F_") : text.substr(at, CharacterBytes(text, at));
        const std::size_t count = escape ? piece.size() : 1;
        if (characters + count > kCellCharacters) {
            cut = true;
            break;
        }
        out += piece;
        characters += count;
        at += escape ? 1 : piece.size();
    }
    return out;
}

}  // namespace restful
