#pragma once

#include <cstdint>
#include <string_view>

namespace plans {

// A new trip id from the id worker, else the clock's nanoseconds; why the
// worker gave none (not set up, or its failure) is logged at INFO after `label`.
// Throws core::LeaseLapsed: no trip is written with an id outside the node's.
int64_t NewTripId(std::string_view label);

}  // namespace plans
