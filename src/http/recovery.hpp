#pragma once

#include "http/context.hpp"

namespace http {

// The last net: an exception out of the rest of the chain is written on
// standard error and answered 500 with an empty body when nothing was written
// (an HttpError answers its own status and text); the server goes on.
Handler Recovery();

}  // namespace http
