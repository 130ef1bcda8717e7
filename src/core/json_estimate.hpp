#pragma once

#include <cstddef>
#include <string_view>

namespace core {

// What the document of a JSON text would take in memory, from one pass over
// the text that builds nothing: an upper estimate of the nlohmann values,
// the containers and their growth, the nodes of object members and the
// strings (a text of `[{},{},...]` costs about 32 times its bytes, one of
// short-named members 10 to 18 times, one of long strings about 4). A text
// that is not JSON is estimated up to where it stops being JSON.
std::size_t EstimatedDocumentBytes(std::string_view text);
// The same estimate from the JSON library's own reading of the text, which
// the quicker pass that most texts take must always equal.
std::size_t LibraryEstimatedDocumentBytes(std::string_view text);

}  // namespace core
