#pragma once

// nlohmann::json for the tests. Its parser and serializer are compiled once,
// here, instead of in every test that parses or prints a reply (seconds of
// compile time each); a failed expectation prints a value as its JSON text.
#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

extern template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
extern template class nlohmann::detail::serializer<nlohmann::json>;

namespace nlohmann {

// Found by gtest through the argument's namespace.
void PrintTo(const json& value, std::ostream* os);

}  // namespace nlohmann
