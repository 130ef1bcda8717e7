#include "plans/trip_id.hpp"


#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/id_worker.hpp"
#include "core/logging.hpp"

namespace plans {

int64_t NewTripId(std::string_view label) {
    // Tolerated: the trip is written all the same, unless the node's lease
    // lapsed (core::LeaseLapsed goes on to the caller).
    try {
        if (!core::SnowIds) throw core::Error("the id worker is not set up");
        return core::SnowIds->NextId();
    } catch (const core::LeaseLapsed&) {
        throw;
    } catch (const core::Error& err) {
        logging::Info(label, err.what());
        return core::UnixNanos();
    }
}

}  // namespace plans
