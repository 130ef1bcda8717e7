#pragma once

#include "http/context.hpp"

namespace plans {

// POST "/authdata/ftdry/add": a pen's dry-matter record with its actual weight,
// the average of the formula group's latest earlier day or the feeds' dry matter.
void AddFtdry(http::Context& c);

}  // namespace plans
