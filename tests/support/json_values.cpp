/*
 * Defines the two parse templates outside the header, so a Json type other than json and
 * ordered_json needs an instantiation line below, or its callers fail to link.
 */
#include "support/json_values.hpp"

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
