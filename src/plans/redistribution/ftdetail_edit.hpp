#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/ftdetail/edit": a formula edit sent as a step script, its
// pens recomputed and the change of their demand moved into the formula's
// trips, in one transaction.
void UpdateFTdetail(http::Context& c);

}  // namespace plans
