/*
 * Turns database text into typed values. getValue picks a parser by column type name, and the
 * parsers answer 0 or false for text they cannot read instead of throwing. Numbers with a decimal
 * point end in toFixed, which scales, calls round and divides back.
 */
#include "restful/value_typing.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace restful {

namespace {

// The largest int64_t has no exact double, so range tests compare with the first value past it.
constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63

db::Value ParseInteger(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return int64_t{0};
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (end != s.data() + s.size()) return int64_t{0};
    // On overflow from_chars still moves past all the digits, so only wholly numeric text gets
    // here: "99999999999999999999" gives the maximum, while the same digits with a trailing "x"
    // have already given 0.
    if (ec == std::errc::result_out_of_range) {
        return s.front() == '-' ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    if (ec != std::errc{}) return int64_t{0};
    return v;
}

bool ParseBool(const std::string& s) {
    return s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True";
}

db::Value ParseNumber(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float f = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    if (end != s.data() + s.size() || s.empty()) return 0.0;
    double value = f;
    if (ec == std::errc::result_out_of_range) {
        // Beyond single precision: keep the double reading rather than an infinity.
        double d = 0;
        auto [dend, dec] = std::from_chars(s.data(), s.data() + s.size(), d);
        if (dec != std::errc{} || dend != s.data() + s.size() || !std::isfinite(d)) return 0.0;
        value = d;
    } else if (ec != std::errc{}) {
        return 0.0;
    }
    if (!std::isfinite(value)) return 0.0;  // "inf", "nan": no number a column holds
    size_t dot = text.find('.');
    if (dot == std::string::npos) return value;
    // Rounding to the text's places removes the noise of widening: "0.1" reads as about
    // 0.1000000015, and one place makes it 0.1 again.
    return toFixed(value, static_cast<int>(text.size() - dot - 1));
}

}  // namespace

db::Value getValue(const db::Value& raw, std::string_view typeName) {
    if (raw.kind() != db::Value::Kind::Text) return raw;
    const std::string& text = raw.AsText();
    if (typeName == "INT" || typeName == "INTEGER" || typeName == "TINYINT" || typeName == "SMALLINT" ||
        typeName == "MEDIUMINT" || typeName == "BIGINT") {
        return ParseInteger(text);
    }
    if (typeName == "BOOL") return ParseBool(text);
    if (typeName == "FLOAT" || typeName == "DOUBLE" || typeName == "DECIMAL") return ParseNumber(text);
    return raw;
}

int64_t round(double x) {
    if (std::isnan(x)) return 0;
    double shifted = x + (x >= 0 ? 0.5 : -0.5);
    // Checked before the cast, since converting a double outside the int64_t range is undefined.
    if (shifted >= kInt64Bound) return std::numeric_limits<int64_t>::max();
    if (shifted <= -kInt64Bound) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(shifted);  // truncates toward zero
}

double toFixed(double x, int n) {
    double p = std::pow(10.0, n);
    double scaled = x * p;
    // The negated comparison also catches NaN; the tests on p catch an n whose power of ten is
    // infinite or 0.
    if (!(std::fabs(scaled) < kInt64Bound) || !std::isfinite(p) || p == 0) return x;
    return static_cast<double>(round(scaled)) / p;
}

}  // namespace restful
