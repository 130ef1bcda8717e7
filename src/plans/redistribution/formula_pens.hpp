#pragma once

#include <cstdint>

#include "db/session.hpp"

namespace plans {

// The pen weight rule applied to every pen of the farm fed the formula, as
// its main formula (`main`) or as its supplement: the pen's daily weights,
// then the weight and supplement share of all its demand rows. Throws db::DbError.
void RecomputeFormulaPens(db::Session& session, int64_t farm, int64_t formula, bool main);

}  // namespace plans
