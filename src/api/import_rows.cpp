#include "api/import_rows.hpp"

#include <nlohmann/json.hpp>

#include "boundary/errmsg.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/ascii_case.hpp"
#include "core/error.hpp"
#include "db/session.hpp"
#include "db/unit_of_work.hpp"
#include "restful/statement_lookup.hpp"

using boundary::ParamNames;
using boundary::ParamsByName;
using boundary::Reserved;
using boundary::SharedEngine;
using boundary::geterrmsg;

namespace api {

namespace {

bool ReservedHere(std::string_view name) {
    return core::EqualsNoCase(name, "jwt_username") || core::EqualsNoCase(name, "snowid") || core::EqualsNoCase(name, "pastureid");
}

// One value per parameter name: the reserved names, the form's pastureid, and
// otherwise the row's value (a text, or the integer 0 of an emptied number).
db::Params RowParams(const std::string& list, const nlohmann::json& row, const ImportRequest& request) {
    auto valueOf = [&](const std::string& name) -> std::string {
        if (core::EqualsNoCase(name, "pastureid")) return request.pastureid;
        auto it = row.find(name);
        if (it == row.end() || it->is_null()) return {};
        return it->is_string() ? it->get<std::string>() : it->dump();
    };
    db::Params params = ParamsByName(list, valueOf, request.username, Reserved{true, true});
    std::vector<std::string> names = ParamNames(list);
    for (size_t i = 0; i < names.size() && i < params.size(); ++i) {
        if (ReservedHere(names[i])) continue;
        auto it = row.find(names[i]);
        if (it != row.end() && it->is_number_integer()) params[i].value = db::Value(it->get<int64_t>());
    }
    return params;
}

// The failure text of a statement's answer: its first row's msg, when that
// is not empty (a number counts by its text).
std::optional<std::string> AnswerMessage(const db::Result& result) {
    if (result.rows.empty()) return std::nullopt;
    std::string text = result.rows.Cell(0, "msg").ToText();
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> ImportRow(nlohmann::json& row, const ImportRequest& request) {
    // A failed row is answered in the result and the import goes on with the next.
    std::optional<std::string> failure = db::PerformAside(SharedEngine(), db::Policy::AllOrNothing, [&](db::Session& session) {
        for (const auto& name : request.statements) {
            restful::NamedSql named = restful::GetSqlByNameDB(name);
            db::Params params = RowParams(named.params, row, request);
            row["input"] = "";
            db::Result result = session.Run(named.sql, params);
            if (auto msg = AnswerMessage(result)) throw core::Error(*msg);
        }
    });
    if (failure) return geterrmsg(*failure);
    return std::nullopt;
}

}  // namespace api
