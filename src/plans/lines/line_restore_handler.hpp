#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplandtl/restore": body {"old": [...], "new": [...]}; undoes a
// line edit in one transaction: the "new" lines go (their weights given back),
// then the "old" lines come back under new ids (their weights taken again).
void RestoreLpplandtl(http::Context& c);

// POST "/authdata/lpplandtl/restore/day": the same on the lines and demand rows of a day.
void RestoreLpplandtlDay(http::Context& c);

}  // namespace plans
