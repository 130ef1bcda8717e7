#pragma once

namespace http {
class RouterGroup;
}

namespace auth {

// The login and user routes, each with where it runs. The route table calls
// them in its order, between the routes of other areas.

// "/auth" and "/authlogin", on the root without a token.
void BindPublic(http::RouterGroup& root);
// The login group's one route.
void BindLogin(http::RouterGroup& manage);
// "/userinfo" and "/logout" of the data group.
void BindUser(http::RouterGroup& data);
// "/getopenid/:code", on the root after the data group.
void BindWeChat(http::RouterGroup& root);

}  // namespace auth
