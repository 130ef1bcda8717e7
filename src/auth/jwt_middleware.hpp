#pragma once

#include "http/context.hpp"

namespace auth {

// The token check ahead of every route of "/authdata": a request without a
// valid "token" header ends here; otherwise "jwt_username" holds its user name.
http::Handler JWT();

}  // namespace auth
