/*
 * Answers the distribution view for the current plan or for one day; the two entry points differ
 * just in the source they pass. The request's numbers become one set of keys, the statements run
 * in turn on one session, and the first failure ends the request with an error reply. The refresh
 * value picks the half that is read: 0 gives both, 1 the trips, 2 the formulas.
 */
#include "plans/spillage_handler.hpp"

#include <exception>
#include <optional>
#include <string>

#include "api/json_body.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/spillage_statements.hpp"
#include "plans/spillage_view.hpp"

namespace plans {

namespace {

// Runs one statement of the view; a failure writes its console line and gives nothing.
template <class Read>
std::optional<db::RowSet> Step(const char* label, Read read) {
    try {
        return read();
    } catch (const std::exception& err) {
        core::ConsoleError(label, err.what());
        return std::nullopt;
    }
}

void Spillage(http::Context& c, ViewSource source) {
    app::ReplyContext reply(c);
    std::string text = c.Body();
    api::JsonBody body{std::string_view(text)};
    api::JsonBody params(body.Get("parammaps"));
    ViewKeys keys;
    keys.source = source;
    keys.farm = params.Int("pastureid");
    keys.times = params.Int("times");
    keys.ftid = params.Int("ftid");
    // The current view leaves the date empty.
    if (source == ViewSource::Day) keys.date = params.Text("date");
    int64_t refresh = params.Int("refresh");

    db::Session session(*restful::Engine);
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    if (refresh == 0 || refresh == 2) {
        auto formulas = Step("GetSpillage-error-1: ", [&] { return FormulaList(session, keys); });
        if (!formulas) return reply.Response(200, e::ERROR);
        auto demand = Step("GetSpillage-error-2: ", [&] { return OpenDemand(session, keys); });
        if (!demand) return reply.Response(200, e::ERROR);
        payload["ftlist"] = FormulaEntries(*formulas, *demand, source);
    }
    // A refresh of 2 ends here with ftlist alone, and a value such as 3 with an empty object,
    // still as a success.
    if (refresh != 0 && refresh != 1) return reply.Response(200, e::SUCCESS, payload);

    auto trips = Step("GetSpillage-error-3: ", [&] { return TripList(session, keys); });
    // A failure from here on also drops an ftlist that was already built, since the error reply
    // carries no payload.
    if (!trips) return reply.Response(200, e::ERROR);
    auto lines = Step("GetSpillage-error-4: ", [&] { return LineList(session, keys); });
    if (!lines) return reply.Response(200, e::ERROR);
    payload["list"] = TripEntries(*trips, *lines);
    // Counts trips, not lines; it is 0 when the list is null.
    payload["total"] = trips->size();
    session.Close();
    reply.Response(200, e::SUCCESS, payload);
}

}  // namespace

void GetSpillage(http::Context& c) { Spillage(c, ViewSource::Current); }

void GetSpillageDay(http::Context& c) { Spillage(c, ViewSource::Day); }

}  // namespace plans
