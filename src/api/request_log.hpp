#pragma once

#include <string>
#include <string_view>

#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "db/value.hpp"

namespace http {
class Context;
}

namespace api {

// The INFO line of a generic request that fills parameters: the label, the
// context's stored values, the remote address, the statement name and the
// parameters as sent (secrets masked): "parammaps" by name, "params" by
// position. Nothing for a body with neither key, or when `byNameQuiet` and the
// body fills by name.
void LogRequest(std::string_view label, http::Context& c, const boundary::JsonBody& body, const std::string& name,
                std::string_view paramList, bool byNameQuiet = false);

}  // namespace api
