/*
 * Edits one lpplan trip through the request boundary: the ids from parammaps are checked, the
 * columns are gathered, and one UPDATE runs as a step of an all-or-nothing transaction. The
 * handler begins that transaction and names its error labels, but makes no commit or close call of
 * its own. The answer is given last, after the update step.
 */
#include "plans/trips/trip_update_handler.hpp"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "plans/request_numbers.hpp"
#include "plans/trips/record_update.hpp"

namespace plans {

void UpdateLpplan(http::Context& c) {
    boundary::Handle(c, [](boundary::Request& rq) {
        const boundary::JsonBody& p = rq.ParamMaps();
        // Ids are bound as numbers (the empty text as 0), so a text that is none
        // fails the update before it runs.
        auto idNumber = RequestInteger(p.Text("id"));
        auto farm = RequestInteger(p.Text("pastureid"));
        auto tmr = RequestInteger(p.Text("tmrid"));
        auto formula = RequestInteger(p.Text("ftid"));
        // The ids are dereferenced below, which relies on Fail not returning.
        if (!idNumber || !farm || !tmr || !formula)
            rq.Fail("UpdateLpplan-error-1: ", "id, pastureid, tmrid and ftid must be whole numbers");

        // All the columns are flagged for writing, so an empty display or a times of 0 overwrites
        // what is stored.
        std::vector<UpdateColumn> columns = {
            {"display", p.Text("display"), true},     {"tmrid", *tmr, true},        {"tmrname", p.Text("tmrname"), true},
            {"begintime", p.Text("begintime"), true}, {"sel", p.Int("sel"), true},  {"issplit", p.Int("issplit"), true},
            {"times", p.Int("times"), true},          {"ftid", *formula, true},     {"ftname", p.Text("ftname"), true}};

        rq.Begin(db::Policy::AllOrNothing, "UpdateLpplan-error-1: ", "UpdateLpplan-error-3: ");
        rq.Step("UpdateLpplan-error-1: ", [&] {
            UpdateRecord(rq.Session(), "lpplan", columns, "id = ? AND pastureid = ?", {*idNumber, *farm});
        });
        rq.Answer(200, core::SUCCESS, true);
    });
}

}  // namespace plans
