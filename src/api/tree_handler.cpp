/*
 * Answers a request for one named statement's rows as a tree. The handler looks up the statement,
 * wraps the request's values in a TreeHolder and lets GetRecuData_BySql run the recursion on it. A
 * first level that fails comes back as `tree.error` and is answered in the handler body, while a
 * StepFailed goes to the second function given to Handle.
 */
#include "api/tree_handler.hpp"

#include "api/tree_read.hpp"
#include "boundary/json_body.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "restful/statement_lookup.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ParamNames;
using boundary::ParamsByName;
using boundary::ParamsByPosition;
using boundary::ReplyError;
using boundary::Request;
using boundary::StepFailed;
using boundary::UserName;

namespace api {

namespace {

// A `params` member wins over `parammaps`, and its values are then bound by position instead of by
// name.
TreeHolder MakeHolder(const JsonBody& body, const nlohmann::json& parammaps, const std::string& paramList,
                      const std::string& username) {
    if (body.Has("params")) return TreeHolder::Positional(ParamsByPosition(body.Get("params"), paramList));
    std::vector<std::string> names = ParamNames(paramList);
    db::Params values = ParamsByName(paramList, parammaps, username);
    std::vector<std::pair<std::string, db::Param>> named;
    named.reserve(names.size());
    // Names and values pair up by index; stopping at the shorter list keeps both reads in range.
    for (size_t i = 0; i < names.size() && i < values.size(); ++i) named.emplace_back(names[i], values[i]);
    return TreeHolder::ByName(std::move(named));
}

}  // namespace

void GetRecuDataByName(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            const JsonBody& body = rq.Body();
            std::string name = body.Text("name");
            std::string idname = body.Text("idname");
            auto found = restful::GetSqlByNameDB(name);
            TreeHolder holder = MakeHolder(body, rq.ParamMaps().value(), found.params, UserName(c));
            TreeResult tree = GetRecuData_BySql(found.sql, found.params, idname, holder);
            // The recursion changes the holder, so this shows the last parent value it set, not
            // necessarily the requested one.
            logging::Info("sqlname parammaps", c.ValuesText(), c.RemoteAddr(), name, holder.LogJson());
            // A cut tree is still answered as a success; only the log tells of it.
            if (tree.cuts.any()) logging::Info("GetRecuDataByName tree cut off:", name, tree.cuts.Text());

            if (tree.error) return rq.Answer(200, core::ERROR, *tree.error);
            rq.Answer(200, core::SUCCESS, tree.rows);
        },
        [](Request& rq, const StepFailed& failure) {
            logging::Error("GetRecuDataByName  err: ", failure.what());
            ReplyError(rq, failure);
        });
}

}  // namespace api
