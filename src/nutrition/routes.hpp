#pragma once

namespace http {
class RouterGroup;
}

namespace nutrition {

// The two judgement routes of the data group, with where they run.
void BindData(http::RouterGroup& data);

}  // namespace nutrition
