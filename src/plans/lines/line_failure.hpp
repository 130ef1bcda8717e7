#pragma once

#include <string>
#include <string_view>

#include "http/envelope.hpp"

namespace plans {

// A failed line request: its console error line, then the one reply, with the
// error's text as the payload.
void AnswerFailure(app::ReplyContext& reply, int status, int code, std::string_view label, const std::string& text);

}  // namespace plans
