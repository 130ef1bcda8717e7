#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/yield_point.hpp"

// Included by the sources that parse; each instantiates the parser for one
// document type, which is what a parse costs to compile.
namespace core::json_in_turns {

// nlohmann's own document builder with a yield point at every value.
template <typename Json>
class InTurns : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    using Base::Base;
    bool null() { return Turn(), Base::null(); }
    bool boolean(bool v) { return Turn(), Base::boolean(v); }
    bool number_integer(typename Base::number_integer_t v) { return Turn(), Base::number_integer(v); }
    bool number_unsigned(typename Base::number_unsigned_t v) { return Turn(), Base::number_unsigned(v); }
    bool number_float(typename Base::number_float_t v, const typename Base::string_t& s) {
        return Turn(), Base::number_float(v, s);
    }
    bool string(typename Base::string_t& v) { return Turn(), Base::string(v); }
    bool start_object(std::size_t n) { return Turn(), Base::start_object(n); }
    bool start_array(std::size_t n) { return Turn(), Base::start_array(n); }

private:
    static void Turn() { YieldPoint(); }
};

// nlohmann's parse of `text` through InTurns; the discarded value for a
// text that is not JSON when exceptions are off.
template <typename Json>
Json Parse(std::string_view text, bool allowExceptions) {
    Json out;
    InTurns<Json> builder(out, allowExceptions);
    const bool ok = Json::sax_parse(text.begin(), text.end(), &builder);
    if (!ok || builder.is_errored()) return Json(Json::value_t::discarded);
    return out;
}

}  // namespace core::json_in_turns
