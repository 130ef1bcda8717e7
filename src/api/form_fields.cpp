/*
 * Reads single fields for the form endpoints and gives them one shared failure answer.
 */
#include "api/form_fields.hpp"

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"

using boundary::Request;
using boundary::StepFailed;

namespace api {

std::string FormField(http::Context& c, std::string_view name) {
    // An empty text found in the body counts as found, so the query is not consulted.
    if (auto body = c.GetPostForm(name)) return *body;
    return c.GetQuery(name).value_or("");
}

void ReplyFormFailure(Request& rq, const StepFailed& failure) {
    rq.reply().ResponseEq(200, core::ERROR, 1, failure.what());
}

}  // namespace api
