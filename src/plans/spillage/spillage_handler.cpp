/*
 * Answers the distribution view for the current plan and for the plan of a date through one shared
 * body, with the source deciding which tables the statements read. The request's parameters become
 * one ViewKeys, which all four statements take. The formula part and the trip part are fetched
 * independently, as `refresh` asks, and each pair of row sets is combined into JSON entries before
 * the answer is sent.
 */
#include "plans/spillage/spillage_handler.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/spillage/spillage_statements.hpp"
#include "plans/spillage/spillage_view.hpp"

namespace plans {

namespace {

// A failed statement of the view answers an error without payload.
void AnswerError(boundary::Request& rq, const boundary::StepFailed&) { rq.reply().Response(200, core::ERROR); }

// Each statement runs as a step with its own numbered label, which tells the four apart when one
// fails.
void Spillage(http::Context& c, ViewSource source) {
    boundary::Handle(
        c,
        [source](boundary::Request& rq) {
            const boundary::JsonBody& params = rq.ParamMaps();
            ViewKeys keys;
            keys.source = source;
            keys.farm = params.Int("pastureid");
            keys.times = params.Int("times");
            keys.ftid = params.Int("ftid");
            if (source == ViewSource::Day) keys.date = params.Text("date");
            int64_t refresh = params.Int("refresh");

            db::Session& session = rq.Session();
            // An ordered object keeps the keys as inserted: ftlist, then list, then total.
            nlohmann::ordered_json payload = nlohmann::ordered_json::object();
            if (refresh == 0 || refresh == 2) {
                auto formulas = rq.Step("GetSpillage-error-1: ", [&] { return FormulaList(session, keys); });
                auto demand = rq.Step("GetSpillage-error-2: ", [&] { return OpenDemand(session, keys); });
                payload["ftlist"] = FormulaEntries(formulas, demand, source);
            }
            // Value 2 leaves here with ftlist alone, a value such as 3 with the empty object; 0
            // and 1 go on to the trips.
            if (refresh != 0 && refresh != 1) return rq.Answer(200, core::SUCCESS, payload);

            auto trips = rq.Step("GetSpillage-error-3: ", [&] { return TripList(session, keys); });
            auto lines = rq.Step("GetSpillage-error-4: ", [&] { return LineList(session, keys); });
            payload["list"] = TripEntries(trips, lines);
            // Counts the trip rows, not the lines.
            payload["total"] = trips.size();
            rq.Answer(200, core::SUCCESS, payload);
        },
        AnswerError);
}

}  // namespace

void GetSpillage(http::Context& c) { Spillage(c, ViewSource::Current); }

void GetSpillageDay(http::Context& c) { Spillage(c, ViewSource::Day); }

}  // namespace plans
