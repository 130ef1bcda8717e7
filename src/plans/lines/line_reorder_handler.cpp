#include "plans/lines/line_reorder_handler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/json_body.hpp"
#include "api/request_tx.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/lines/line_failure.hpp"
#include "plans/lines/line_reorder_numbering.hpp"
#include "plans/lines/line_working_list.hpp"

namespace plans {

namespace {

void Reorder(http::Context& c, LinePlan plan) {
    static const std::string base = "update  lpplandtl1 set sort = ?  where id = ? and pastureid = ? ";
    static const std::string day = "update  lpplandtl1date set sort = ?  where id = ? and pastureid = ? ";
    app::ReplyContext reply(c);
    api::JsonBody body{c.Body()};
    api::JsonBody p{body.Get("parammaps")};

    std::optional<db::Session> session;
    auto fail = [&](const char* label, const std::exception& err) {
        if (session) session->Close();
        AnswerFailure(reply, 200, e::ERROR, label, err.what());
    };
    // The list is read in the transaction that writes the numbers worked out from it.
    std::vector<lpplandtl1> lines;
    try {
        session.emplace(api::SharedEngine());
        session->Begin();
        lines = ReadWorkingList(*session, plan, p.Text("lppid"), p.Text("pastureid"), p.Text("date"));
    } catch (const std::exception& err) {
        return fail("UpdateLpplandtlSort-error-1: ", err);
    }

    std::optional<SortWrites> writes = PlanBlockReorder(lines, p.Int("tmrid"), p.Int("sort"));
    if (!writes) {
        session->Close();
        return reply.Response(200, e::SUCCESS, true);
    }
    // One write at a time on the request's session; the first failure ends the transaction.
    for (const auto& w : *writes) {
        try {
            const db::Param params[] = {w.Sort, w.Id, w.Pastureid};
            session->Run(plan == LinePlan::Base ? base : day, params);
        } catch (const std::exception& err) {
            return fail("UpdateLpplandtlSort-error-2: ", err);
        }
    }
    try {
        session->Commit();
    } catch (const std::exception& err) {
        return fail("UpdateLpplandtlSort-error-3: ", err);
    }
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace

void UpdateLpplandtlSort(http::Context& c) { Reorder(c, LinePlan::Base); }

void UpdateLpplandtlDateSort(http::Context& c) { Reorder(c, LinePlan::Day); }

}  // namespace plans
