#pragma once

// Beast types: included by the server alone.
#include <memory>
#include <string>

#include "http/request_parser.hpp"
#include "http/router.hpp"

namespace http {

// The route's body limit, known from the head, on the parser; false when the
// declared length is over it (refused unread).
bool LimitBodyToRoute(RequestParser& parser, const Router& router);

// The refusal of a guarded route from the request's head alone (a missing
// or bad token), before its body is read: a context ready to Run, which
// answers it; nullptr when the route lets the request on (or the target is
// unreadable, which the whole request's read refuses).
std::shared_ptr<Context> RefusedHead(const Request& read, const Router& router, const std::string& remote, bool tls);

}  // namespace http
