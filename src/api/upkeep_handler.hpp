#pragma once

#include "http/context.hpp"

namespace api {

// POST "/authdata/GetUpkeepPlan": a named equipment query with its month's calendar.
void GetUpkeepPlan(http::Context& c);

}  // namespace api
