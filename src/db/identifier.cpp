/*
 * Builds the quoted name byte by byte: a`b comes out as `a``b`.
 */
#include "db/identifier.hpp"

namespace db {

std::string QuoteIdentifier(std::string_view name) {
    std::string out = "`";
    for (char c : name) {
        if (c == '`') out += '`';
        out += c;
    }
    out += '`';
    return out;
}

}  // namespace db
