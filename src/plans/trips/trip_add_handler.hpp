#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplan/add": body {"parammaps": trip record}; adds the trip
// with a new id at the end of its shift (the shift's largest sort + 1) and
// answers the record as inserted. A shift of 0 is refused.
void AddLpplan(http::Context& c);

// POST "/authdata/lpplandtl/add/day": the same for a trip of the plan of the
// record's Date, numbered the count of that date's trips in the shift + 1.
void AddLpplanDay(http::Context& c);

}  // namespace plans
