#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/GetArrList": a page of a master statement in which every row carries
// under "arrList" the text rows of a detail statement run for that row.
void GetArrList(http::Context& c);

}  // namespace api
