/*
 * Puts one number into a statement text by expanding its single printf-style conversion. Other
 * text is copied as it is, and a doubled percent sign becomes one. A text with no conversion, a
 * second one or a non-numeric one throws, so the caller never gets a half-expanded statement.
 */
#include "plans/terminal/sql_format.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/error.hpp"

namespace plans {

namespace {

// The shortest form, in exponent form outside 1e-4 <= |x| < 1e21.
std::string ShortestNumber(double v) {
    char buf[64];
    double a = v < 0 ? -v : v;
    // So 12.5 prints as "12.5" and 0.00005 as "5e-05".
    auto fmt = (a != 0 && (a < 1e-4 || a >= 1e21)) ? std::chars_format::scientific : std::chars_format::fixed;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, fmt);
    return ec == std::errc{} ? std::string(buf, end) : std::string("0");
}

}  // namespace

std::string FormatOneNumber(const std::string& text, double value) {
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // %[flags][width][.precision]verb
        size_t j = i + 1;
        while (j < text.size() && std::strchr("+- #0", text[j])) ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j < text.size() && text[j] == '.') {
            ++j;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        }
        // Verbs such as %d or %s are refused because snprintf is handed a double, and a mismatched
        // verb is undefined behaviour.
        if (j >= text.size() || !std::strchr("fFeEgGv", text[j]) || j - i > 12) {
            throw core::Error("the statement text holds a conversion that is not numeric");
        }
        if (++conversions > 1) throw core::Error("the statement text holds more than one numeric conversion");
        if (text[j] == 'v') {
            out += ShortestNumber(value);
        } else {
            std::string conversion = text.substr(i, j - i + 1);
            char buf[512];
            int n = std::snprintf(buf, sizeof buf, conversion.c_str(), value);
            // snprintf returns the length it needed, so 512 or more means the text was cut;
            // "%600f" ends here.
            if (n < 0 || static_cast<size_t>(n) >= sizeof buf) throw core::Error("the number does not fit its conversion");
            out.append(buf, static_cast<size_t>(n));
        }
        // Leaves i on the verb; the loop's increment then steps past it.
        i = j;
    }
    if (conversions == 0) throw core::Error("the statement text holds no numeric conversion");
    return out;
}

}  // namespace plans
