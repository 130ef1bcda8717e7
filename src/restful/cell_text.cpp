/*
 * Turns database values into the text of a spreadsheet cell. CellText picks the form by the
 * value's kind and hands doubles to ShortestDouble, which chooses between plain and exponent
 * notation.
 */
#include "restful/cell_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace restful {

std::string ShortestDouble(double v) {
    // NaN and the infinities go first: their text has no exponent part, and the search for "e"
    // below relies on finding one.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    if (ec != std::errc{}) return "0";
    // The shortest digits in scientific form tell the decimal exponent.
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<size_t>(end - buf)));
    int exponent = 0;
    // from_chars takes a minus but no plus sign, so a plus is skipped. 123456 gives "1.23456e+05",
    // exponent 5, and is written again as "123456"; 0.00005 gives "5e-05" and stays so.
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
    if (exponent < -4 || exponent >= 6) return std::string(buf, end);  // "2.5e+06": two exponent digits at least
    auto [fend, fec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (fec != std::errc{}) return "0";
    return std::string(buf, fend);
}

std::string CellText(const db::Value& v) {
    switch (v.kind()) {
        case db::Value::Kind::Null: return "";
        case db::Value::Kind::Int: return std::to_string(v.AsInt());
        case db::Value::Kind::Uint: return std::to_string(v.AsUint());
        case db::Value::Kind::Double: return ShortestDouble(v.AsDouble());
        case db::Value::Kind::Bool: return v.AsBool() ? "true" : "false";
        case db::Value::Kind::Text: return v.AsText();
        case db::Value::Kind::DateTime: return db::ZoneText(v.AsDateTime());
    }
    return "";
}

}  // namespace restful
