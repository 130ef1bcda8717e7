#pragma once

#include <cstddef>
#include <cstdint>

#include "db/session.hpp"
#include "plans/generation/trip_plan.hpp"

namespace plans {

struct GenerationOptions {
    // How long a generation waits for another one of the same farm to end.
    int lockWaitSeconds = 30;
    size_t maxNewTrips = kMaxNewTrips;
};

// Generates a farm's loading plan on the request's session: new trips wherever
// the open demand of a formula in a shift exceeds the free room of its trips
// (each trip written at once), then the lines (autogeneration, one
// transaction). Type 1 regenerates the lines. Throws PlanFailure under the
// failing step's label; the caller rolls back what is open, and what was
// written before it stays.
void GeneratePlanSteps(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options = {});

// The same for a caller without a request: false after any failure, whose
// console error line is written. Defined beside the generation's handler,
// which maps a PlanFailure to the boundary's failure.
bool GeneratePlan(db::Session& session, int64_t farm, int64_t type, const GenerationOptions& options = {});

}  // namespace plans
