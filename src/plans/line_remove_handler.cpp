/*
 * Deletes a list of lines from the base or day plan and takes each deleted line's weight back off
 * its demand row. The whole list is parsed and converted before a session is opened, so a
 * malformed item answers 400 with nothing deleted. One transaction then covers all items: the
 * first failing statement closes the session and answers 500, and the commit comes after the last
 * booking.
 */
#include "plans/line_remove_handler.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/request_tx.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "core/json_writer.hpp"
#include "plans/line_booking.hpp"
#include "plans/line_failure.hpp"
#include "plans/line_requests.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

namespace {

// One label per stage, put in front of the failure text; Remove picks the set by plan.
struct Labels {
    const char* decode;
    const char* remove;
    const char* book;
    const char* commit;
};

const Labels kBaseLabels = {"DelLpplandtl-error-1: ", "DelLpplandtl-error-2: ", "DelLpplandtl-error-3: ",
                            "DelLpplandtl-error-4: "};
const Labels kDayLabels = {"DelLpplandtlDay-error-1: ", "DelLpplandtlDay-error-2: ", "DelLpplandtlDay-error-3: ",
                           "DelLpplandtlDay-error-3: "};

struct Removal {
    int64_t farm = 0;
    int64_t id = 0;
    int64_t lineType = -1;
    double change = 0;  // the negated weight
    int64_t fpdid = 0;
};

// The numbers of one item, converted before any statement runs; the field at fault otherwise.
std::optional<Removal> Convert(const ReqDelLpplandtl& item, std::string& fault) {
    auto farm = RequestInteger(item.PastureId);
    auto id = RequestInteger(item.LpplandtlId);
    auto fpdid = RequestInteger(item.FpdId);
    auto weight = RequestNumber(item.Lweight);
    // The checks run in a fixed order, so only the first bad field is reported. A weight of "12.5"
    // becomes a change of -12.5, and zero is handled apart because negating it would give a
    // negative zero.
    if (!farm) fault = "pastureid is not a whole number: " + item.PastureId;
    else if (!id) fault = "lpplandtlid is not a whole number: " + item.LpplandtlId;
    else if (!fpdid) fault = "fpdid is not a whole number: " + item.FpdId;
    else if (!weight) fault = "lweight is not a number: " + item.Lweight;
    else return Removal{*farm, *id, LineTypeOf(item.FtType), *weight == 0 ? 0.0 : -*weight, *fpdid};
    return std::nullopt;
}

// The trace line of one removal on standard output.
void Trace(const Removal& r) {
    // The order is farm, demand row, change and line type, as in "3 41 -12.5 1".
    std::string line = std::to_string(r.farm);
    line += ' ';
    line += std::to_string(r.fpdid);
    line += ' ';
    core::json::AppendDouble(line, r.change);
    line += ' ';
    line += std::to_string(r.lineType);
    line += '\n';
    std::fputs(line.c_str(), stdout);
    // Without the flush a redirected output could hold the line back in its buffer.
    std::fflush(stdout);
}

void Remove(http::Context& c, LinePlan plan) {
    const Labels& labels = plan == LinePlan::Base ? kBaseLabels : kDayLabels;
    app::ReplyContext reply(c);
    auto items = ParseDelLpplandtl(c.Body());
    if (!items)
        return AnswerFailure(reply, 400, e::INVALID_PARAMS, labels.decode, "request body is not a list of lines");
    std::vector<Removal> removals;
    for (const auto& item : *items) {
        std::string fault;
        auto r = Convert(item, fault);
        // One bad item refuses the whole request, including the items before it.
        if (!r) return AnswerFailure(reply, 400, e::INVALID_PARAMS, labels.decode, fault);
        removals.push_back(*r);
    }

    std::optional<db::Session> session;
    auto fail = [&](const char* label, const std::exception& err) {
        if (session) session->Close();
        AnswerFailure(reply, 500, e::ERROR, label, err.what());
    };
    try {
        session.emplace(api::SharedEngine());
        // A failure to open the session or begin is reported under the remove label, as there is
        // no separate one.
        session->Begin();
    } catch (const std::exception& err) {
        return fail(labels.remove, err);
    }
    // A list without items runs no statement here and still commits and answers success.
    for (const auto& r : removals) {
        std::optional<std::string> day;
        try {
            // The returned day is needed for the booking after the row is gone; an empty result
            // means there was no such line. If the list names a line twice, the second delete
            // finds nothing, so its weight is given back once.
            day = DeleteLine(*session, plan, r.id, r.farm);
        } catch (const std::exception& err) {
            return fail(labels.remove, err);
        }
        // Written before the commit and also for a line that was already gone, so a trace line
        // does not prove that a removal took effect.
        Trace(r);
        // A line that is already gone gave its weight back when it went.
        if (!day) continue;
        try {
            // The change is negative, so a line of 120 takes a used weight of 500 down to 380.
            // Delete and booking must land together, or the demand row would count a line that no
            // longer exists.
            BookUsedWeight(*session, plan, r.lineType, r.change, r.farm, r.fpdid, *day);
        } catch (const std::exception& err) {
            return fail(labels.book, err);
        }
    }
    try {
        session->Commit();
    } catch (const std::exception& err) {
        return fail(labels.commit, err);
    }
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace

void DelLpplandtl(http::Context& c) { Remove(c, LinePlan::Base); }

void DelLpplandtlDay(http::Context& c) { Remove(c, LinePlan::Day); }

}  // namespace plans
