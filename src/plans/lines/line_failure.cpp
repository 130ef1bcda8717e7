/*
 * Writes a failure to the console with its label, then replies with the text alone.
 */
#include "plans/lines/line_failure.hpp"

#include "core/console.hpp"

namespace plans {

void AnswerFailure(app::ReplyContext& reply, int status, int code, std::string_view label, const std::string& text) {
    core::ConsoleError(label, text);
    reply.Response(status, code, text);
}

}  // namespace plans
