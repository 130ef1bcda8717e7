#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/GetDataByName" ("/authdata" and "/thi"): one named statement read in
// a transaction, answered as the paged map, the column map, the row-array map
// or an xlsx download, by "returntype".
void GetDataByName(http::Context& c);
// POST "/GetDataBySqlIN": the same handler under a second name.
void GetDataBySqlIN(http::Context& c);

}  // namespace api
