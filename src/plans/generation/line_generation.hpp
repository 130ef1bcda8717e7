#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"
#include "db/session.hpp"

namespace plans {

// A failed line generation; the console line with its label is already written.
class GenerationError : public core::Error {
public:
    using core::Error::Error;
};

// The lines of a farm's plan, in one transaction on the session: every trip
// with free room takes the open main demand of its formula and shift, then the
// open supplement demand of pens that already have lines on trips of the same
// formula and shift; each line is booked on its demand row's used weight.
// Type 1 regenerates: all lines of the farm go and all used weights start at 0.
// Throws GenerationError (rolled back) at the first failing statement.
void autogeneration(int64_t type, int64_t farm, db::Session& session);

// The statements of the line generation, for the views and tests.
const std::string& TripsWithRoomSql();   // farm bound twice
const std::string& MainEntriesSql();        // farm bound once
const std::string& SupplementEntriesSql();  // farm bound once
const std::string& LineInsertSql();      // fourteen values; adds its weight to the line it meets

}  // namespace plans
