#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/context.hpp"

namespace http {

// The balancer's probes: asked every second or so, they leave no log line.
inline constexpr std::string_view kLivenessPath = "/healthz";
inline constexpr std::string_view kReadinessPath = "/readyz";
bool IsProbe(const Context& c);

// Prints the request's URL (path and query as received) on standard output.
Handler UrlPrint();
// After the rest of the chain: three blanks, the stored values, a blank, a line end.
Handler KeyLogger();
// After the rest of the chain: time, status, latency, client address, method, path.
Handler RequestLogger();

// The request logger's line, line end included:
// `[HTTP] <stamp> | <status:3> | <latency:13> | <ip:15> | <method:-7> "<path>"`.
std::string RequestLine(std::string_view stamp, int status, std::chrono::nanoseconds latency, std::string_view clientIP,
                        std::string_view method, std::string_view path);

}  // namespace http
