#include "api/health_handler.hpp"

#include <exception>

#include "restful/side_engines.hpp"
#include "http/context.hpp"

namespace api {

void Healthz(http::Context& c) { c.String(200, "ok"); }

void Readyz(http::Context& c) {
    try {
        restful::HealthEngine().Ping();
    } catch (const std::exception&) {
        // The reason stays out of an answer that anyone may ask for.
        return c.String(503, "database not ready");
    }
    c.String(200, "ready");
}

}  // namespace api
