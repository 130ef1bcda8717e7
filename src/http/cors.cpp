/*
 * Adds the CORS headers when a request names an origin, answers OPTIONS itself and passes other
 * methods down the chain.
 */
#include "http/cors.hpp"

#include <string>

#include "core/json_writer.hpp"

namespace http {

Handler Cors() {
    return [](Context& c) {
        if (!c.Header("Origin").empty()) {
            c.SetHeader("Access-Control-Allow-Origin", "*");
            c.SetHeader("Access-Control-Allow-Methods", kAllowMethods);
            c.SetHeader("Access-Control-Allow-Headers", kAllowHeaders);
            c.SetHeader("Access-Control-Expose-Headers", kExposeHeaders);
            c.SetHeader("Access-Control-Max-Age", "172800");
            c.SetHeader("Access-Control-Allow-Credentials", "false");
            c.Set("content-type", "application/json");
        }
        if (c.Method() == "OPTIONS") {
            c.Data(200, core::json::kContentType, "\"Options Request!\"");
            // Returning alone would not be enough: the loop in Context::Next would go on to the
            // route's handlers.
            c.Abort();
            return;
        }
        c.Next();
    };
}

}  // namespace http
