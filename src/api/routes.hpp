#pragma once

namespace http {
class RouterGroup;
}

namespace api {

// The routes of the generic data interface, each with where it runs. The
// route table calls them in its order, between the routes of other areas.

// The balancer's probes, on the root without a token.
void BindProbes(http::RouterGroup& root);
// "/rolemenus", the first route of the data group.
void BindRoleMenus(http::RouterGroup& data);
// The generic reads and writes of the data group.
void BindData(http::RouterGroup& data);
// "/checkDates", after the plans' routes.
void BindDateCheck(http::RouterGroup& data);
// The generic routes of the two groups without the token check.
void BindOpen(http::RouterGroup& thi, http::RouterGroup& customreport);

}  // namespace api
