#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplandtl": body {"parammaps": {"id": trip, "pastureid": farm}};
// the trip's lines of weight above 0 in unloading order, every value as text,
// or null when none is listed.
void GetLpplandtl(http::Context& c);

// POST "/authdata/lpplandtl/day": the same over the lines of one day
// ("date" in "parammaps"), joined with the base demand rows.
void GetLpplandtlDay(http::Context& c);

}  // namespace plans
