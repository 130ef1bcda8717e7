#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/lpplandtl/del": body a JSON list of ReqDelLpplandtl; deletes
// each line and gives its weight back to its demand row, in one transaction.
void DelLpplandtl(http::Context& c);

// POST "/authdata/lpplandtl/del/day": the same on the lines and demand rows of
// a day (the demand row of the line's own day).
void DelLpplandtlDay(http::Context& c);

}  // namespace plans
