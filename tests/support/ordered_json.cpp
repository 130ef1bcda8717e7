/*
 * Compiles nlohmann's lexer, parser, DOM builders and serializer for ordered_json, the variant
 * that keeps object members in insertion order, and prints such values for gtest.
 */
#include "support/ordered_json.hpp"

#include <ostream>

// Lexer and parser are separate types for each input adapter. These lines cover std::string
// iterators and char pointers; parsing from another kind of iterator is instantiated in the unit
// that does it.
template class nlohmann::detail::lexer<nlohmann::ordered_json,
                                       nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::lexer<nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<nlohmann::ordered_json,
                                        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<nlohmann::ordered_json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::json_sax_dom_parser<nlohmann::ordered_json>;
template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::ordered_json>;
template class nlohmann::detail::serializer<nlohmann::ordered_json>;

namespace nlohmann {

// A failure message never throws for a text that is not UTF-8.
void PrintTo(const ordered_json& value, std::ostream* os) {
    *os << value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace nlohmann
