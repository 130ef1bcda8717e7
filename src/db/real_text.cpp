#include "db/real_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace db {

namespace {

// The server's limits: fixed decimals below 31, the point at most 15 digits
// away for the plain form, 6 significant digits for FLOAT.
constexpr unsigned kFloatingDecimals = 31;
constexpr int kMaxPoint = 15;
constexpr int kFloatDigits = 6;

// The shortest digits of `v` in plain decimal, rounded half up or padded to
// `decimals` places: the server works from those digits, not from every
// binary digit (1234567890123456.75 with 2 decimals is "1234567890123456.80").
std::string FixedText(double v, unsigned decimals) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed);
    if (ec != std::errc{}) return std::string();
    std::string whole(buf, end);
    std::string fraction;
    if (auto dot = whole.find('.'); dot != std::string::npos) {
        fraction = whole.substr(dot + 1);
        whole.resize(dot);
    }
    // Fixed notation of a large double gives every binary digit; keep the shortest ones.
    char shortest[64];
    auto [send, sec] = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(v), std::chars_format::scientific);
    std::string_view sci(shortest, static_cast<std::size_t>(send - shortest));
    std::size_t significant = sci.find('e') - (sci.find('.') == std::string_view::npos ? 0 : 1);
    if (sec == std::errc{} && whole != "0" && whole.size() > significant) {
        whole.replace(significant, std::string::npos, whole.size() - significant, '0');
        fraction.clear();
    }
    bool carry = false;
    if (fraction.size() > decimals) {
        carry = fraction[decimals] >= '5';
        fraction.resize(decimals);
        for (std::size_t i = fraction.size(); carry && i-- > 0;) {
            carry = fraction[i] == '9';
            fraction[i] = carry ? '0' : static_cast<char>(fraction[i] + 1);
        }
        for (std::size_t i = whole.size(); carry && i-- > 0;) {
            carry = whole[i] == '9';
            whole[i] = carry ? '0' : static_cast<char>(whole[i] + 1);
        }
        if (carry) whole.insert(whole.begin(), '1');
    }
    fraction.append(decimals - fraction.size(), '0');
    std::string out = std::signbit(v) && (whole.find_first_not_of('0') != std::string::npos ||
                                          fraction.find_first_not_of('0') != std::string::npos)
                          ? "-"
                          : "";
    out += whole;
    if (decimals > 0) out += "." + fraction;
    return out;
}

}  // namespace

std::string RealText(double v, bool isFloat, unsigned decimals) {
    if (!std::isfinite(v)) return v != v ? "nan" : (v < 0 ? "-inf" : "inf");
    char buf[400];
    if (decimals < kFloatingDecimals) return FixedText(v, decimals);
    if (v == 0) return "0";  // the server writes no sign on a zero
    auto [end, ec] = isFloat ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kFloatDigits - 1)
                             : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) return std::string();
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);

    // The point after `point` digits: 0.d1d2... × 10^point.
    const int point = exponent + 1;
    const int len = static_cast<int>(digits.size());
    std::string out = v < 0 ? "-" : "";
    if (point > -kMaxPoint && (point <= kMaxPoint || len > point)) {
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-point), '0');
            out += digits;
        } else if (point < len) {
            out.append(digits, 0, static_cast<std::size_t>(point));
            out += '.';
            out.append(digits, static_cast<std::size_t>(point));
        } else {
            out += digits;
            out.append(static_cast<std::size_t>(point - len), '0');
        }
        return out;
    }
    out += digits[0];
    if (len > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

}  // namespace db
