#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/GetRecuDataByName" and "/rolemenus": the rows of one named statement
// as a tree, each expanded row carrying the rows of the same statement run
// again with its `idname` value as the parent parameter.
void GetRecuDataByName(http::Context& c);

}  // namespace api
