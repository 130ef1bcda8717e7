/*
 * Writes a MYSQL_TIME as text, with days folded into the hours: 1 day and 2 hours give 26.
 */
#include "db/time_text.hpp"

#include <cstdio>

namespace db {

std::string TimeText(const MYSQL_TIME& t, unsigned decimals) {
    unsigned long hours = static_cast<unsigned long>(t.day) * 24 + t.hour;
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%s%02lu:%02u:%02u", t.neg ? "-" : "", hours, t.minute, t.second);
    std::string out(buf, static_cast<size_t>(n));
    // Columns of computed values declare no fixed number of digits.
    unsigned digits = decimals <= 6 ? decimals : (t.second_part ? 6 : 0);
    if (digits > 0) {
        char frac[8];
        // Padding to six digits keeps the leading zeros: 50000 microseconds become "050000", which
        // two digits cut to ".05".
        std::snprintf(frac, sizeof frac, "%06lu", static_cast<unsigned long>(t.second_part));
        out += '.';
        out.append(frac, digits);
    }
    return out;
}

}  // namespace db
