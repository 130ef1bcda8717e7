/*
 * Moves the lines of one mixer to another place in a trip's unloading order. Reorder begins a
 * transaction, reads the working list, lets PlanBlockReorder work out the numbers and writes them
 * one by one. Both plans share this path; the plan decides which table is updated and is passed on
 * to the reading of the list.
 */
#include "plans/lines/line_reorder_handler.hpp"

#include <optional>
#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/lines/line_reorder_numbering.hpp"
#include "plans/lines/line_working_list.hpp"

namespace plans {

namespace {

void Reorder(http::Context& c, LinePlan plan) {
    // Both statements bind the number, the id and the farm in that order, so one parameter array
    // serves either plan.
    static const std::string base = "update  lpplandtl1 set sort = ?  where id = ? and pastureid = ? ";
    static const std::string day = "update  lpplandtl1date set sort = ?  where id = ? and pastureid = ? ";
    boundary::Handle(
        c,
        [plan](boundary::Request& rq) {
            const boundary::JsonBody& p = rq.ParamMaps();
            // The list is read in the transaction that writes the numbers worked out from it.
            rq.Begin(db::Policy::AllOrNothing, "UpdateLpplandtlSort-error-1: ", "UpdateLpplandtlSort-error-3: ");
            db::Session& session = rq.Session();
            std::vector<lpplandtl1> lines = rq.Step("UpdateLpplandtlSort-error-1: ", [&] {
                return ReadWorkingList(session, plan, p.Text("lppid"), p.Text("pastureid"), p.Text("date"));
            });

            std::optional<SortWrites> writes = PlanBlockReorder(lines, p.Int("tmrid"), p.Int("sort"));
            // Having no writes is not a failure: the request is closed without an update and gets
            // the same answer as after a reorder.
            if (!writes) {
                rq.Close();
                return rq.Answer(200, core::SUCCESS, true);
            }
            // One write at a time on the request's session; the first failure ends the transaction.
            for (const auto& w : *writes) {
                const db::Param params[] = {w.Sort, w.Id, w.Pastureid};
                rq.Step("UpdateLpplandtlSort-error-2: ", [&] { session.Run(plan == LinePlan::Base ? base : day, params); });
            }
            rq.Answer(200, core::SUCCESS, true);
        },
        boundary::ReplyError);
}

}  // namespace

void UpdateLpplandtlSort(http::Context& c) { Reorder(c, LinePlan::Base); }

void UpdateLpplandtlDateSort(http::Context& c) { Reorder(c, LinePlan::Day); }

}  // namespace plans
