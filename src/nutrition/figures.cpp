/*
 * Reads a database cell as a double, falling back to 0 where it holds no number.
 */
#include "nutrition/figures.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace nutrition {

double FigureOf(const db::Value& v) {
    switch (v.kind()) {
        case db::Value::Kind::Int: return static_cast<double>(v.AsInt());
        case db::Value::Kind::Uint: return static_cast<double>(v.AsUint());
        case db::Value::Kind::Double: return v.AsDouble();
        case db::Value::Kind::Text: {
            std::string_view t = v.AsText();
            // std::from_chars refuses a leading plus sign, so one is dropped first: "+2.5" gives
            // 2.5.
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            double out = 0;
            auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
            // The whole text has to be a number: "12kg" gives 0, not 12.
            if (t.empty() || ec != std::errc{} || end != t.data() + t.size()) return 0;
            return out;
        }
        default: return 0;
    }
}

}  // namespace nutrition
