#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/fpdetail/edit": a pen's change of weight per shift moved
// into its lines, in one transaction.
void UpdateFpdetailBar(http::Context& c);

}  // namespace plans
