#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/GetDataByNames": a JSON array of generic query bodies, answered as
// one entry per statement name (a later element of a name replaces an earlier one).
void GetDataByNames(http::Context& c);

}  // namespace api
