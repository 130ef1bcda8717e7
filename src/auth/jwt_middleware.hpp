#pragma once

#include "http/context.hpp"

namespace auth {

// The token check ahead of every route of "/authdata": a request without a
// valid "token" header ends here; otherwise "jwt_username" holds its user name.
// It reads the header alone and never blocks, so the group binds it as a
// guard: it runs on the io thread and a refusal never waits for a worker.
http::Handler JWT();

}  // namespace auth
