#pragma once

#include "http/router.hpp"

namespace http {

// URL print, key logger, request logger, CORS and fault recovery, in that order.
void UseGlobalMiddlewares(Router& router);

}  // namespace http
