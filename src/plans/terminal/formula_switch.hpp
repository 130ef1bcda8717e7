#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/feedtemplet/enable": switches a list of formulas on or off.
void UpdateFeedtempletStatus(http::Context& c);

}  // namespace plans
