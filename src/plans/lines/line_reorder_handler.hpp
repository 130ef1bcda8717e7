#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplandtl/edit/sort": body {"parammaps": {lppid, pastureid,
// tmrid, sort}}; moves the block of one mixer's lines to another place in the
// trip's unloading order and writes every line's new number (see PlanBlockReorder).
void UpdateLpplandtlSort(http::Context& c);

// POST "/authdata/lpplandtl/edit/date/sort": the same on the lines of a day ("date").
void UpdateLpplandtlDateSort(http::Context& c);

}  // namespace plans
