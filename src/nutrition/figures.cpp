#include "nutrition/figures.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace nutrition {

std::string PlainDecimal(double x) {
    // Fixed notation without a precision is the shortest that reads back exactly.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    if (ec != std::errc{}) return {};
    return std::string(buf, end);
}

double Round3(double x) {
    if (!std::isfinite(x)) return x;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
    if (ec != std::errc{}) return x;
    double out = 0;
    std::from_chars(buf, end, out);
    return out;
}

double FigureOf(const db::Value* v) {
    if (!v) return 0;
    switch (v->kind()) {
        case db::Value::Kind::Int: return static_cast<double>(v->AsInt());
        case db::Value::Kind::Uint: return static_cast<double>(v->AsUint());
        case db::Value::Kind::Double: return v->AsDouble();
        case db::Value::Kind::Text: {
            std::string_view t = v->AsText();
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            double out = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
            if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) return 0;
            return out;
        }
        default: return 0;
    }
}

}  // namespace nutrition
