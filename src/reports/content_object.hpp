#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// The JSON objects that user charts and dashboards carry as text: a chart
// definition or a dashboard's content, in a request body or stored in a row.
namespace reports {

struct ContentObject {
    std::optional<nlohmann::ordered_json> object;  // numbers as doubles
    std::string error;                             // why there is none
};

// The text parsed as one JSON object (held to the nesting cap of every parse).
ContentObject ParseContentObject(std::string_view text);

// A body value read as a JSON object: an object as it is, a string by its
// characters, any other value by its JSON text, a missing one (null) as "".
ContentObject BodyContentObject(const nlohmann::json& value, bool missing);

// The console line of a content that is no object: "<head> <error>".
std::string ContentErrorLine(std::string_view head, const std::string& error);

}  // namespace reports
