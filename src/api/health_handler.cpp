#include "api/health_handler.hpp"

#include <exception>

#include "core/failure.hpp"
#include "http/context.hpp"
#include "restful/side_engines.hpp"

namespace api {

void Healthz(http::Context& c) { c.String(200, "ok"); }

void Readyz(http::Context& c) {
    // The reason stays out of an answer that anyone may ask for.
    if (core::FailureText([] { restful::HealthEngine().Ping(); })) return c.String(503, "database not ready");
    c.String(200, "ready");
}

}  // namespace api
