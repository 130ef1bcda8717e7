#pragma once

#include <iosfwd>
#include <string_view>

#include "support/json.hpp"
#include "support/ordered_json.hpp"

// nlohmann's parser and serializer are heavy templates: instantiated in every
// test that reads a reply, they cost each unit seconds of compiling. The tests
// parse and print through these, compiled once in the support library.
namespace testsupport {

// Json::parse(text): throws Json's parse_error where the text is not JSON.
template <class Json = nlohmann::json>
Json ParseJson(std::string_view text);
// Json::parse(text, nullptr, false): a discarded value where the text is not JSON.
template <class Json = nlohmann::json>
Json ParseJsonOrDiscarded(std::string_view text);

extern template nlohmann::json ParseJson<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json ParseJson<nlohmann::ordered_json>(std::string_view);
extern template nlohmann::json ParseJsonOrDiscarded<nlohmann::json>(std::string_view);
extern template nlohmann::ordered_json ParseJsonOrDiscarded<nlohmann::ordered_json>(std::string_view);

}  // namespace testsupport
