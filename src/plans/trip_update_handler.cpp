/*
 * Serves the edit of one lpplan trip: the record under parammaps is read, its four ids are turned
 * into numbers, and nine columns are written by a single UPDATE in a transaction that this handler
 * runs itself. A refused id, a failed update or a failed commit is printed to the console,
 * answered with 500 and ends the handler. Once the transaction has begun, each of these paths
 * closes the session before it replies.
 */
#include "plans/trip_update_handler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/json_body.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/record_update.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

void UpdateLpplan(http::Context& c) {
    app::ReplyContext reply(c);
    std::string text = c.Body();
    api::JsonBody body{std::string_view(text)};
    api::JsonBody p(body.Get("parammaps"));
    std::string id = p.Text("id");
    std::string pastureid = p.Text("pastureid");
    std::string tmrid = p.Text("tmrid");
    std::string ftid = p.Text("ftid");

    // Ids are bound as numbers (the empty text as 0), so a text that is none
    // fails the update before it runs.
    auto idNumber = RequestInteger(id);
    auto farm = RequestInteger(pastureid);
    auto tmr = RequestInteger(tmrid);
    auto formula = RequestInteger(ftid);
    if (!idNumber || !farm || !tmr || !formula) {
        std::string error = "id, pastureid, tmrid and ftid must be whole numbers";
        core::ConsoleError("UpdateLpplan-error-1: ", error);
        return reply.Response(500, e::ERROR, error);
    }

    // Each column is flagged for writing, so an empty text or a 0 replaces the stored value: a sel
    // of 0 sets sel to 0 instead of being left out.
    std::vector<UpdateColumn> columns = {
        {"display", p.Text("display"), true},    {"tmrid", *tmr, true},         {"tmrname", p.Text("tmrname"), true},
        {"begintime", p.Text("begintime"), true}, {"sel", p.Int("sel"), true},  {"issplit", p.Int("issplit"), true},
        {"times", p.Int("times"), true},          {"ftid", *formula, true},     {"ftname", p.Text("ftname"), true}};

    db::Session session(*restful::Engine);
    try {
        session.Begin();
        UpdateRecord(session, "lpplan", columns, "id = ? AND pastureid = ?", {*idNumber, *farm});
    } catch (const std::exception& err) {
        core::ConsoleError("UpdateLpplan-error-1: ", err.what());
        session.Close();
        return reply.Response(500, e::ERROR, err.what());
    }
    // The commit has a try of its own so that its failure is printed under its own label.
    try {
        session.Commit();
    } catch (const std::exception& err) {
        core::ConsoleError("UpdateLpplan-error-3: ", err.what());
        session.Close();
        return reply.Response(500, e::ERROR, err.what());
    }
    session.Close();
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace plans
