/*
 * Formats a broken-down time by scanning the layout once from left to right: at each position the
 * first matching token is replaced by its value, and a byte that begins none is copied. Tokens
 * match inside words too. The month and weekday fields index the name tables directly, so they
 * must lie in 0 to 11 and 0 to 6.
 */
#include "core/time_layout.hpp"

#include <array>
#include <cstdio>

namespace core {

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                 "May",     "June",     "July",      "August",
                                                 "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

void Two(std::string& out, int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    out += buf;
}

}  // namespace

std::string FormatLayout(std::string_view layout, const std::tm& t) {
    std::string out;
    size_t i = 0;
    auto starts = [&](std::string_view token) { return layout.substr(i, token.size()) == token; };
    while (i < layout.size()) {
        // Long names are tried before their prefixes: with "Jan" first, "January" in March would
        // come out as "Maruary".
        if (starts("January")) {
            out += kMonths[t.tm_mon];
            i += 7;
        } else if (starts("Jan")) {
            out.append(kMonths[t.tm_mon], 3);
            i += 3;
        } else if (starts("Monday")) {
            out += kDays[t.tm_wday];
            i += 6;
        } else if (starts("Mon")) {
            out.append(kDays[t.tm_wday], 3);
            i += 3;
        } else if (starts("2006")) {
            // Matched whole at its first digit; otherwise "20" would be copied and "06" replaced,
            // turning 1999 into "2099".
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d", t.tm_year + 1900);
            out += buf;
            i += 4;
        } else if (starts("01")) {
            Two(out, t.tm_mon + 1);
            i += 2;
        } else if (starts("02")) {
            Two(out, t.tm_mday);
            i += 2;
        } else if (starts("15")) {
            Two(out, t.tm_hour);
            i += 2;
        } else if (starts("04")) {
            Two(out, t.tm_min);
            i += 2;
        } else if (starts("05")) {
            Two(out, t.tm_sec);
            i += 2;
        } else if (starts("06")) {
            // tm_year counts from 1900: 105 gives 2005, then 5, written as "05".
            Two(out, (t.tm_year + 1900) % 100);
            i += 2;
        } else {
            out += layout[i++];
        }
    }
    return out;
}

}  // namespace core
