#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synchro/hoxel_client.hpp"

namespace synchro {

// The pens of the outside service into `bar` and their feeding rows into
// `feedp`: a pen the service no longer sends goes out of use, a pen a user
// took out of use stays so, no pen is deleted; a pen known before the pull has
// its planned weights recomputed and carried into its loading-plan lines. The
// failure's text, or nothing.
std::optional<std::string> GetDormBar(int64_t farm, const ClientOptions& client = {});

}  // namespace synchro
