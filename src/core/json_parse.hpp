#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace core {

// What the document of a JSON text would take in memory, from one pass over
// the text that builds nothing: an upper estimate of the nlohmann values,
// the containers and their growth, the nodes of object members and the
// strings (a text of `[{},{},...]` costs about 32 times its bytes, one of
// short-named members 10 to 18 times, one of long strings about 4). A text
// that is not JSON is estimated up to where it stops being JSON.
std::size_t EstimatedDocumentBytes(std::string_view text);

// nlohmann's parse, in turns with the io thread's other connections when
// it runs in a request coroutine (core::YieldPoint at every value). The
// nesting is not checked here (NestsTooDeep first). Without exceptions a
// text that is not JSON gives the discarded value, as nlohmann::json::parse.
nlohmann::json ParseJson(std::string_view text, bool allowExceptions);
nlohmann::ordered_json ParseOrderedJson(std::string_view text, bool allowExceptions);

}  // namespace core
