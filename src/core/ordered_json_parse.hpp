#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace core {

// ParseJson (core/json_parse.hpp) into a document that keeps its members in
// the order of the text.
nlohmann::ordered_json ParseOrderedJson(std::string_view text, bool allowExceptions);

}  // namespace core
