/*
 * Holds the nlohmann::json parser and serializer instantiations that the header declares extern,
 * and the printer that gtest uses for such values.
 */
#include "support/json.hpp"

#include <ostream>

// These lines pair one for one with the extern declarations in the header. With one missing here,
// units that rely on it can fail to link with undefined symbols.
template class nlohmann::detail::lexer<nlohmann::json,
                                       nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::lexer<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<nlohmann::json,
                                        nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<nlohmann::json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
template class nlohmann::detail::serializer<nlohmann::json>;

namespace nlohmann {

// A failure message never throws for a text that is not UTF-8.
void PrintTo(const json& value, std::ostream* os) { *os << value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace nlohmann
