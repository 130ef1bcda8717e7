/*
 * Adds the shared middlewares to the given router in a fixed sequence, with BodyDepth registered
 * last, after Recovery.
 */
#include "http/global_middlewares.hpp"

#include "http/body_depth.hpp"
#include "http/cors.hpp"
#include "http/loggers.hpp"
#include "http/recovery.hpp"

namespace http {

void UseGlobalMiddlewares(Router& router) {
    router.Use(UrlPrint());
    router.Use(KeyLogger());
    router.Use(RequestLogger());
    router.Use(Cors());
    router.Use(Recovery());
    router.Use(BodyDepth());
}

}  // namespace http
