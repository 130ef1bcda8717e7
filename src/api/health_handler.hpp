#pragma once

namespace http {
class Context;
}

namespace api {

// GET /healthz: the process answers (on the io thread, no database).
void Healthz(http::Context& c);
// GET /readyz: the database answers within 1 s and, in a Galera cluster, its
// node is Primary and ready; 503 otherwise, so the balancer sends no requests
// to an instance that cannot serve them.
void Readyz(http::Context& c);

}  // namespace api
