#include "routes.hpp"

#include "api/routes.hpp"
#include "auth/jwt_middleware.hpp"
#include "auth/routes.hpp"
#include "core/setting.hpp"
#include "files/routes.hpp"
#include "http/global_middlewares.hpp"
#include "http/open_sql.hpp"
#include "http/openapi.hpp"
#include "http/static_files.hpp"
#include "nutrition/routes.hpp"
#include "plans/routes.hpp"
#include "reports/routes.hpp"
#include "synchro/routes.hpp"

namespace routes {

std::unique_ptr<http::Router> InitRouter() {
    using setting::CurrentPath;
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode(setting::ServerSetting.RunMode);

    // Root: the application's pages, the uploads, the probes, the public routes and the positioning routes.
    http::RouterGroup& root = r->Root();
    http::Static(root, "/static", CurrentPath + "/dist/static");
    http::StaticFile(root, "/", CurrentPath + "/dist/index.html");
    http::StaticFile(root, "/favicon.ico", CurrentPath + "/dist/favicon.ico");
    files::BindMounts(root);
    api::BindProbes(root);
    auth::BindPublic(root);
    http::BindOpenApi(root, CurrentPath + "swagger-ui/");
    synchro::BindSerialPort(root);
    auto manage = r->Group("/manage/api");
    auth::BindLogin(manage);
    // Data group: every route behind the token middleware.
    auto data = r->Group("/authdata");
    data.UseGuard(auth::JWT());
    api::BindRoleMenus(data);
    auth::BindUser(data);
    api::BindData(data);
    plans::BindData(data);
    api::BindDateCheck(data);
    reports::BindData(data);
    nutrition::BindData(data);
    files::BindData(data);
    synchro::BindData(data);
    auth::BindWeChat(root);  // the root again, after the data group

    // Groups without the token check: their generic handlers run only the open statements.
    auto thi = r->Group("/thi", {http::OpenGroup()});
    auto customreport = r->Group("/customreport", {http::OpenGroup()});
    api::BindOpen(thi, customreport);
    reports::BindOpen(customreport);
    return r;
}

}  // namespace routes
