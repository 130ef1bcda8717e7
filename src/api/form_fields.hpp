#pragma once

#include <string>
#include <string_view>

namespace http {
class Context;
}

namespace api {

// A field of a form request: the URL-encoded body's first value, else the URL
// query's, else the empty text. A malformed body throws http::HttpError(400).
std::string FormField(http::Context& c, std::string_view name);

}  // namespace api
