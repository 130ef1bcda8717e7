#pragma once

#include "http/context.hpp"

namespace auth {

// POST "/auth" and "/manage/api/login": user name and password.
void Auth(http::Context& c);
// POST "/authlogin": the wagon terminal's device login.
void AuthLogin(http::Context& c);
// GET "/authdata/userinfo".
void GetUserinfo(http::Context& c);
// POST "/authdata/logout".
void UserLogout(http::Context& c);
// POST "/getopenid/:code".
void GetOpenID(http::Context& c);

}  // namespace auth
