/*
 * Instantiates the json_in_turns parser for nlohmann's ordered document and passes both arguments
 * through.
 */
#include "core/ordered_json_parse.hpp"

#include "core/json_in_turns.hpp"

namespace core {

nlohmann::ordered_json ParseOrderedJson(std::string_view text, bool allowExceptions) {
    return json_in_turns::Parse<nlohmann::ordered_json>(text, allowExceptions);
}

}  // namespace core
