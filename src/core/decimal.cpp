/*
 * Converts between doubles and plain decimal text through to_chars and from_chars, which ignore
 * the locale.
 */
#include "core/decimal.hpp"

#include <charconv>
#include <cmath>

namespace core {

std::string PlainDecimal(double x) {
    // Fixed notation without a precision is the shortest that reads back exactly.
    char buf[400];
    // 400 bytes hold any finite double: the largest has 309 digits, and the smallest need under
    // 330 characters.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc{}) return {};
    return std::string(buf, end);
}

// Rounds through text, since scaling by 1000 would add an error of its own: 0.0625 is an exact tie
// and gives 0.062.
double Round3(double x) {
    if (!std::isfinite(x)) return x;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
    if (ec != std::errc{}) return x;
    double out = 0;
    std::from_chars(buf, end, out);
    return out;
}

std::optional<double> ReadPlainDecimal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    size_t digits = 0, points = 0;
    // Also turns away a second sign, as in "+-5", which from_chars would otherwise accept once the
    // first is removed.
    for (char ch : body) {
        if (ch >= '0' && ch <= '9') {
            ++digits;
        } else if (ch == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    // Refuses "", "-" and "." for want of a digit, and "1.2.3" for its second point.
    if (digits == 0 || points > 1) return std::nullopt;
    double out = 0;
    // The sign is taken apart above: from_chars refuses a "+".
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), out, std::chars_format::fixed);
    if (ec != std::errc{} || end != body.data() + body.size() || !std::isfinite(out)) return std::nullopt;
    return negative ? -out : out;
}

}  // namespace core
