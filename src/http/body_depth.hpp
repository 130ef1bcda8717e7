#pragma once

#include "http/context.hpp"

namespace http {

// Refuses a JSON body that nests deeper than the parsers allow, before any
// group middleware or handler reads it: HTTP 400 in the reply envelope.
Handler BodyDepth();

}  // namespace http
