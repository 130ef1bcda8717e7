#pragma once

namespace http {
class Context;
}

namespace plans {

// POST "/authdata/feedp/undistribute": body {times, pastureid}; for each shift
// 1 to times the formula entries of the distribution view with their open
// demand, under "one" to "five", shifts 6 and above under "six" (the highest wins).
void GetFeedpUndistributed(http::Context& c);

}  // namespace plans
