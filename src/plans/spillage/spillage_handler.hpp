#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/spillage": the distribution view of the current plan. Body
// {"parammaps": {pastureid, times, ftid, refresh}}; refresh 0 answers ftlist,
// list and total, 1 list and total, 2 ftlist, any other value {}.
void GetSpillage(http::Context& c);

// POST "/authdata/spillage/day": the same over the plan of parammaps.date,
// each trip with the havebutton of its download on that date.
void GetSpillageDay(http::Context& c);

}  // namespace plans
