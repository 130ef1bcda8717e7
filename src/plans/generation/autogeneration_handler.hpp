#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/autogeneration": body {pastureid, type}; generates the farm's
// loading plan (type 1 regenerates its lines). Answers true, or false after
// any failure.
void Autogeneration(http::Context& c);

}  // namespace plans
