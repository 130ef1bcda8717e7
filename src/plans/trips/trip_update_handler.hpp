#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplan/edit": writes a trip's display, mixer, begin time,
// flags, shift and formula from parammaps, empty or 0 included, in one
// transaction. Answers true.
void UpdateLpplan(http::Context& c);

}  // namespace plans
