/*
 * Instantiates the yielding parser for nlohmann::json behind a plain function.
 */
#include "core/json_parse.hpp"

#include "core/json_in_turns.hpp"

namespace core {

nlohmann::json ParseJson(std::string_view text, bool allowExceptions) {
    return json_in_turns::Parse<nlohmann::json>(text, allowExceptions);
}

}  // namespace core
