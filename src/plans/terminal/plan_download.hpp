#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/GetRJSBData": the plans downloaded for a wagon terminal, each
// with its lines under "arrList", every fetched plan marked as fetched.
void GetRJSBData(http::Context& c);

}  // namespace plans
