#include "support/json_values.hpp"

#include <ostream>

namespace testsupport {

template <class Json>
Json ParseJson(std::string_view text) {
    return Json::parse(text);
}

template <class Json>
Json ParseJsonOrDiscarded(std::string_view text) {
    return Json::parse(text, nullptr, false);
}

template nlohmann::json ParseJson<nlohmann::json>(std::string_view);
template nlohmann::ordered_json ParseJson<nlohmann::ordered_json>(std::string_view);
template nlohmann::json ParseJsonOrDiscarded<nlohmann::json>(std::string_view);
template nlohmann::ordered_json ParseJsonOrDiscarded<nlohmann::ordered_json>(std::string_view);

}  // namespace testsupport

namespace nlohmann {

// A failure message never throws for a text that is not UTF-8.
void PrintTo(const json& value, std::ostream* os) { *os << value.dump(-1, ' ', false, json::error_handler_t::replace); }
void PrintTo(const ordered_json& value, std::ostream* os) {
    *os << value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace nlohmann
