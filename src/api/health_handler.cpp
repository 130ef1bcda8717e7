#include "api/health_handler.hpp"

#include <exception>

#include "core/failure.hpp"
#include "core/metrics.hpp"
#include "db/galera_ready.hpp"
#include "http/context.hpp"
#include "restful/side_engines.hpp"

namespace api {

void Healthz(http::Context& c) { c.String(200, "ok"); }

namespace {

// The database answers, and its node may serve (in a Galera cluster: Primary and ready).
bool DatabaseReady() {
    bool ready = false;
    if (core::FailureText([&] { ready = db::GaleraNodeReady(restful::HealthEngine()); })) return false;
    return ready;
}

}  // namespace

void Readyz(http::Context& c) {
    // The reason stays out of an answer that anyone may ask for.
    if (!DatabaseReady()) return c.String(503, "database not ready");
    // A server that the settings ask for and that could not start (HTTPS beside HTTP).
    if (auto down = metrics::NotListening(); !down.empty()) return c.String(503, down.front() + " not serving");
    c.String(200, "ready");
}

}  // namespace api
