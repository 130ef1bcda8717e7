#pragma once

#include <memory>
#include <string>

#include "http/router.hpp"
#include "http/server_options.hpp"

namespace http {

// A router of its own for the metrics listener: GET "/metrics" answers the
// process's counters in the Prometheus text format, everything else 404.
std::unique_ptr<Router> MetricsRouter();

// The options of the metrics listener from "host:port", "[v6]:port" or
// ":port" (every interface); its requests are not counted. Throws core::Error.
ServerOptions MetricsListenOptions(const std::string& address);

}  // namespace http
