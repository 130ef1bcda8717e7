#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/checkDates": runs the named checks of "data" in order, each answered
// with the last text row of its result; the first failure answers HTTP 500
// and runs nothing more.
void CheckDates(http::Context& c);

}  // namespace api
