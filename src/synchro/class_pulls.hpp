#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "synchro/hoxel_client.hpp"

namespace synchro {

// The feed classes of the outside service into `feedclass`: new ones made
// with the pull's defaults, known ones (by farm and name) only get the sent
// code. The failure's text, or nothing.
std::optional<std::string> GetMaterialCategory(int64_t farm, const ClientOptions& client = {});

// The cow classes into `cowclass`: known ones (by farm and name) only get the sent code.
std::optional<std::string> GetCowCategory(int64_t farm, const ClientOptions& client = {});

}  // namespace synchro
