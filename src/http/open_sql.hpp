#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/context.hpp"

namespace http {

// Group middleware of "/thi" and "/customreport": marks the request as
// coming without the token check.
Handler OpenGroup();

// True when `name` is one of the open statements (exact match).
bool IsOpenStatement(const std::vector<std::string>& openNames, std::string_view name);

// For the generic handlers: in a group without the token check, a statement
// not listed in the server setting OpenSqlNames is answered with HTTP 403
// in the reply envelope, payload "statement not open: " and the name, and the
// call returns true (the handler then returns without running anything).
bool RefuseClosedStatement(Context& c, std::string_view name);

}  // namespace http
