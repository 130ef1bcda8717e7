#include "plans/trip_id.hpp"

#include <exception>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/id_worker.hpp"
#include "core/logging.hpp"

namespace plans {

int64_t NewTripId(std::string_view label) {
    // Tolerated: the trip is written all the same.
    try {
        if (!core::SnowIds) throw core::Error("the id worker is not set up");
        return core::SnowIds->NextId();
    } catch (const std::exception& err) {
        logging::Info(label, err.what());
        return core::UnixNanos();
    }
}

}  // namespace plans
