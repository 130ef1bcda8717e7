#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplandtl/add": body {"parammaps": {...}}; moves the named
// line to another mixer, adds weight to the pen's line on the trip, or inserts
// a new line for the mixer (see PlanAdd). No demand row is touched.
void AddLpplandtl(http::Context& c);

// POST "/authdata/lpplandtl/date/add": the same on the lines of a day ("date").
void AddLpplandtlDate(http::Context& c);

}  // namespace plans
