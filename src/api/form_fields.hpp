#pragma once

#include <string>
#include <string_view>

namespace http {
class Context;
}

namespace boundary {
class Request;
class StepFailed;
}  // namespace boundary

namespace api {

// A field of a form request: the URL-encoded body's first value, else the URL
// query's, else the empty text. A malformed body throws http::HttpError(400).
std::string FormField(http::Context& c, std::string_view name);

// The failure answer of the form endpoints: 200, code core::ERROR, error number 1
// and the failure's text in the form envelope.
void ReplyFormFailure(boundary::Request& rq, const boundary::StepFailed& failure);

}  // namespace api
