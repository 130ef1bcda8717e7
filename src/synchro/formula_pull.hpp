#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synchro/hoxel_client.hpp"

namespace synchro {

// The formulas of the outside service into `feedtemplet` and their lines into
// `ftdetail`, skipping those whose modifiedAt is the one stored; each changed
// formula is redistributed over its pens after every line. The failure's
// text, or nothing.
std::optional<std::string> GetFormula(int64_t farm, const ClientOptions& client = {});

}  // namespace synchro
