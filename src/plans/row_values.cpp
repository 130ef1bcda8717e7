#include "plans/row_values.hpp"

#include <charconv>
#include <cmath>

namespace plans {

namespace {

double TextNumber(const std::string& s) {
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc{} && std::isfinite(v) ? v : 0;
}

}  // namespace

double RowDouble(const db::RowSet& rows, size_t r, std::string_view column) {
    const db::Value* v = rows.Get(r, column);
    if (!v) return 0;
    switch (v->kind()) {
        case db::Value::Kind::Int: return static_cast<double>(v->AsInt());
        case db::Value::Kind::Uint: return static_cast<double>(v->AsUint());
        case db::Value::Kind::Double: return v->AsDouble();
        case db::Value::Kind::Bool: return v->AsBool() ? 1 : 0;
        case db::Value::Kind::Text: return TextNumber(v->AsText());
        default: return 0;
    }
}

int64_t RowInt(const db::RowSet& rows, size_t r, std::string_view column) {
    const db::Value* v = rows.Get(r, column);
    if (!v) return 0;
    if (auto i = v->ToInt64()) return *i;
    if (v->kind() == db::Value::Kind::Double && std::fabs(v->AsDouble()) < 9.2e18)
        return static_cast<int64_t>(v->AsDouble());
    if (v->kind() == db::Value::Kind::Bool) return v->AsBool() ? 1 : 0;
    return 0;
}

std::string RowText(const db::RowSet& rows, size_t r, std::string_view column) {
    const db::Value* v = rows.Get(r, column);
    return v ? v->ToText() : std::string();
}

}  // namespace plans
