/*
 * Turns a formula value into words: the name of its kind, or the text it becomes when joined to
 * another.
 */
#include "nutrition/expr_value.hpp"

#include "nutrition/figures.hpp"

namespace nutrition {

std::string_view KindName(const ExprValue& v) {
    // The cases follow the order of the alternatives in ExprValue, so the two must change
    // together.
    switch (v.index()) {
        case 0: return "float64";
        case 1: return "string";
        default: return "bool";
    }
}

std::string JoinText(const ExprValue& v) {
    if (const double* d = std::get_if<double>(&v)) return PlainDecimal(*d);
    if (const std::string* s = std::get_if<std::string>(&v)) return *s;
    return std::get<bool>(v) ? "true" : "false";
}

}  // namespace nutrition
