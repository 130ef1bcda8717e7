#include "auth/routes.hpp"

#include "auth/login.hpp"
#include "http/router.hpp"

namespace auth {

// On the request's coroutine: the logins wait on the database alone.
void BindPublic(http::RouterGroup& root) {
    root.POST("/auth", Auth);
    root.POST("/authlogin", AuthLogin);
}

void BindLogin(http::RouterGroup& manage) { manage.POST("/login", Auth); }

void BindUser(http::RouterGroup& data) {
    data.GET("/userinfo", GetUserinfo);
    data.POST("/logout", UserLogout);
}

// The code exchange calls WeChat: on its own pool.
void BindWeChat(http::RouterGroup& root) {
    root.HandleBlocking("POST", "/getopenid/:code", GetOpenID, http::Placement::kWeChatCalls);
}

}  // namespace auth
