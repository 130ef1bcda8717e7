/*
 * Brings the links stored for one owner in line with the list of values in the request. The
 * missing links are inserted first, then those not in the list are deleted, both in the
 * transaction begun on the request. The table and column names become part of the SQL text, so
 * they must pass CheckLinkNames before any statement is built; the values travel only as
 * parameters.
 */
#include "api/link_handler.hpp"

#include <nlohmann/json.hpp>

#include "api/link_names.hpp"
#include "boundary/json_body.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/identifier.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"

using boundary::Handle;
using boundary::JsonBody;
using boundary::ReplyError;
using boundary::Request;
using boundary::SharedEngine;
using boundary::ValueText;
using boundary::execDataBySqlT;

using db::QuoteIdentifier;

namespace api {

namespace {

struct LinkSql {
    std::string insert;  // one link when it is missing: owner, value, value, owner
    std::string removeOthers;
};

// The texts depend on the names and the number of values alone. For two values the delete ends in
// "NOT IN (?,?)" and takes three parameters, the owner first.
LinkSql Statements(const LinkNames& names, size_t valueCount) {
    std::string table = QuoteIdentifier(names.table);
    std::string owner = QuoteIdentifier(names.owner);
    std::string value = QuoteIdentifier(names.value);
    LinkSql sql;
    sql.insert = "INSERT INTO " + table + " (" + owner + ", " + value + ") SELECT ?, ? FROM DUAL WHERE NOT EXISTS " +
                 "(SELECT 1 FROM " + table + " WHERE " + value + " = ? AND " + owner + " = ?)";
    sql.removeOthers = "DELETE FROM " + table + " WHERE " + owner + " = ?";
    // An empty "NOT IN ()" is not valid SQL, so without values the condition is left out and the
    // delete takes every link of the owner.
    if (valueCount > 0) {
        sql.removeOthers += " AND " + value + " NOT IN (";
        for (size_t i = 0; i < valueCount; ++i) sql.removeOthers += i ? ",?" : "?";
        sql.removeOthers += ')';
    }
    return sql;
}

// Every element as text; anything but a list is no values.
std::vector<std::string> ValuesOf(const nlohmann::json& values) {
    std::vector<std::string> out;
    if (!values.is_array()) return out;
    out.reserve(values.size());
    for (const auto& v : values) out.push_back(ValueText(v));
    return out;
}

}  // namespace

void UpdateDataRelation(http::Context& c) {
    Handle(
        c,
        [&](Request& rq) {
            const JsonBody& body = rq.Body();
            LinkNames names{body.Text("name"), body.Text("dataname"), body.Text("valuename")};
            std::string owner = body.Text("datavalue");
            std::vector<std::string> values = ValuesOf(body.Get("values"));
            logging::Info("UpdateDataRelation ", c.ValuesText(), c.RemoteAddr(), names.table, names.owner, owner,
                          names.value);
            // Comes before the transaction begins, so a refused name changes nothing.
            CheckLinkNames(SharedEngine(), names);
            LinkSql sql = Statements(names, values.size());
            rq.Begin(db::Policy::BestEffort);
            for (const std::string& v : values) {
                // The select list takes owner and value, the NOT EXISTS test value and owner,
                // hence the mirrored order. A value listed twice finds its own first insert and
                // adds no second link.
                execDataBySqlT(sql.insert, db::Params{owner, v, v, owner}, rq.Session());
            }
            // Owner first, then each value, to match the placeholders of removeOthers; `keep` must
            // hold exactly values.size() + 1 entries.
            db::Params keep{owner};
            keep.reserve(values.size() + 1);
            for (const std::string& v : values) keep.emplace_back(v);
            auto result = execDataBySqlT(sql.removeOthers, keep, rq.Session());
            // Answered as done only once it is committed.
            rq.Answer(200, core::SUCCESS, result);
        },
        ReplyError);
}

}  // namespace api
