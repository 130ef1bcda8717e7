#pragma once

#include <cstdint>
#include <string>

#include "db/session.hpp"

namespace plans {

// The lines of a farm's plan, in one transaction on the session: every trip
// with free room takes the open main demand of its formula and shift, then the
// open supplement demand of pens that already have lines on trips of the same
// formula and shift; each line is booked on its demand row's used weight.
// Type 1 regenerates: all lines of the farm go and all used weights start at 0.
// Throws PlanFailure under the label of the first failing statement;
// the caller rolls the transaction back.
void autogeneration(int64_t type, int64_t farm, db::Session& session);

// The statements of the line generation, for the views and tests.
const std::string& TripsWithRoomSql();   // farm bound twice
const std::string& MainEntriesSql();        // farm bound once
const std::string& SupplementEntriesSql();  // farm bound once
const std::string& LineInsertSql();      // fourteen values; adds its weight to the line it meets

}  // namespace plans
