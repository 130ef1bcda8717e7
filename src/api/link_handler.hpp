#pragma once

namespace http {
class Context;
}

namespace api {

// POST "/UpdateDataRelation": makes a link table hold, for one owner value,
// exactly the given values: the missing links added and the others removed
// in one transaction. Answers the exec result map of the removal.
void UpdateDataRelation(http::Context& c);

}  // namespace api
