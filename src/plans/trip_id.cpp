#include "plans/trip_id.hpp"

#include <exception>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/id_worker.hpp"
#include "core/logging.hpp"

namespace plans {

int64_t NewTripId(std::string_view label) {
    // Tolerated: the trip is written all the same.
    int64_t id = 0;
    auto failure = core::FailureText([&] {
        if (!core::SnowIds) throw core::Error("the id worker is not set up");
        id = core::SnowIds->NextId();
    });
    if (failure) {
        logging::Info(label, *failure);
        return core::UnixNanos();
    }
    return id;
}

}  // namespace plans
