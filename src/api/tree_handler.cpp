#include "api/tree_handler.hpp"

#include <exception>

#include "api/json_body.hpp"
#include "api/param_rule.hpp"
#include "api/tree_read.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

namespace api {

namespace {

TreeHolder MakeHolder(const JsonBody& body, const std::string& paramList, const std::string& username) {
    if (body.Has("params")) return TreeHolder::Positional(ParamsByPosition(body.Get("params"), paramList));
    std::vector<std::string> names = ParamNames(paramList);
    db::Params values = ParamsByName(paramList, body.Get("parammaps"), username);
    std::vector<std::pair<std::string, db::Param>> named;
    named.reserve(names.size());
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) named.emplace_back(names[i], values[i]);
    return TreeHolder::ByName(std::move(named));
}

}  // namespace

void GetRecuDataByName(http::Context& c) {
    app::ReplyContext reply(c);
    JsonBody body(c.Body());
    std::string name = body.Text("name");
    std::string idname = body.Text("idname");

    restful::NamedSql found;
    try {
        found = restful::GetSqlByNameDB(name);
    } catch (const std::exception& err) {
        logging::Error("GetRecuDataByName  err: ", err);
        return reply.Response(200, e::ERROR, err.what());
    }
    TreeHolder holder = MakeHolder(body, found.params, UserName(c));
    TreeResult tree = GetRecuData_BySql(found.sql, found.params, idname, holder);
    logging::Info("sqlname parammaps", c.ValuesText(), c.RemoteAddr(), name, holder.LogJson());
    if (tree.cuts.any()) logging::Info("GetRecuDataByName tree cut off:", name, tree.cuts.Text());

    if (tree.error) return reply.Response(200, e::ERROR, *tree.error);
    reply.Response(200, e::SUCCESS, tree.rows);
}

}  // namespace api
