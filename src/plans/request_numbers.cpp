/*
 * Turns request texts into numbers strictly: the whole trimmed text must parse, or there is no
 * value. RequestFields chains such conversions over the fields of one item and remembers the first
 * failure, so a caller can convert everything and then test Fault() once before using the outputs.
 */
#include "plans/request_numbers.hpp"

#include <charconv>
#include <cmath>

namespace plans {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<double> RequestNumber(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return 0.0;
    // std::from_chars accepts a minus sign but no plus sign, so "+5" needs its sign removed; a
    // lone "+" then fails as empty input.
    if (text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so "12x" is caught by the end check.
    // It also parses "inf" and "nan", which isfinite refuses.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<int64_t> RequestInteger(std::string_view text) {
    text = Trim(text);
    if (text.empty()) return 0;
    if (text.front() == '+') text.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

int64_t LineTypeOf(std::string_view text) {
    // Parsed as a decimal number, so "1.0" gives 1 as well, while "2" and "x" both give -1.
    auto v = RequestNumber(text);
    if (v && *v == 1) return 1;
    if (v && *v == 0) return 0;
    return -1;
}

RequestFields& RequestFields::Integer(std::string_view field, const std::string& text, int64_t& out) {
    if (std::optional<int64_t> v = RequestInteger(text)) {
        out = *v;
    } else {
        // `out` keeps its earlier value here, and the chain goes on.
        Refuse(field, "a whole number", text);
    }
    return *this;
}

RequestFields& RequestFields::Number(std::string_view field, const std::string& text, double& out) {
    if (std::optional<double> v = RequestNumber(text)) {
        out = *v;
    } else {
        Refuse(field, "a number", text);
    }
    return *this;
}

void RequestFields::Refuse(std::string_view field, const char* what, const std::string& text) {
    if (!fault_.empty()) return;
    fault_.append(field).append(" is not ").append(what).append(": ").append(text);
}

}  // namespace plans
