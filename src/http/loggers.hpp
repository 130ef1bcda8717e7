#pragma once

#include "http/context.hpp"

namespace http {

// Prints the request's URL (path and query as received) on standard output.
Handler UrlPrint();
// After the rest of the chain: three blanks, the stored values, a blank, a line end.
Handler KeyLogger();
// After the rest of the chain: time, status, latency, client address, method, path.
Handler RequestLogger();

}  // namespace http
