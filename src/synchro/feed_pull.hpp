#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synchro/hoxel_client.hpp"

namespace synchro {

// The feeds of the outside service into `feed` and `feednur`, skipping those
// whose modifiedAt is the one stored. The failure's text, or nothing.
std::optional<std::string> GetMaterial(int64_t farm, const ClientOptions& client = {});

}  // namespace synchro
