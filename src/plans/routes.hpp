#pragma once

namespace http {
class RouterGroup;
}

namespace plans {

// The loading plans' routes of the data group, with where they run.
void BindData(http::RouterGroup& data);

}  // namespace plans
