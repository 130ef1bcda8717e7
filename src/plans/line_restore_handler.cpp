/*
 * Undoes an edit of plan lines: the request's new lines are deleted, its old lines are inserted
 * again, and the used weight of their demand rows is adjusted to match. Both endpoints run through
 * Restore, which converts every number of the request before it opens a session, then works in one
 * transaction. The deletions and their bookings come first, then the booking and insertion of each
 * old line, and last the commit. The first exception closes the session and answers 500; success
 * answers true.
 */
#include "plans/line_restore_handler.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/request_tx.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/line_booking.hpp"
#include "plans/line_failure.hpp"
#include "plans/line_requests.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

namespace {

// Both undo endpoints share their labels but for the refused body.
constexpr const char* kDeleteNew = "RestoreLpplandtl-error-2: ";
constexpr const char* kBookNew = "RestoreLpplandtl-error-3: ";
constexpr const char* kBookOld = "RestoreLpplandtl-error-4";
constexpr const char* kInsertOld = "RestoreLpplandtl-error-5";
constexpr const char* kCommit = "RestoreLpplandtl-error-6: ";

// A line of the request with the numbers that its statements bind converted.
struct Line {
    // Points into the parsed request, so the request must outlive the converted lines.
    const lpplandtl* text = nullptr;
    int64_t id = 0;
    int64_t farm = 0;
    int64_t fpdid = 0;
    int64_t lineType = -1;
    double weight = 0;
};

// All four numbers are converted first and then tested in a fixed order, so fault names the first
// bad field among id, pastureid, fpdid and lweight. The text goes to the client as the payload.
std::optional<Line> Convert(const lpplandtl& l, std::string& fault) {
    auto id = RequestInteger(l.Id);
    auto farm = RequestInteger(l.Pastureid);
    auto fpdid = RequestInteger(l.Fpdid);
    auto weight = RequestNumber(l.Lweight);
    if (!id) fault = "id is not a whole number: " + l.Id;
    else if (!farm) fault = "pastureid is not a whole number: " + l.Pastureid;
    else if (!fpdid) fault = "fpdid is not a whole number: " + l.Fpdid;
    else if (!weight) fault = "lweight is not a number: " + l.Lweight;
    else return Line{&l, *id, *farm, *fpdid, LineTypeOf(l.Fttype), *weight};
    return std::nullopt;
}

bool ConvertAll(const std::vector<lpplandtl>& lines, std::vector<Line>& out, std::string& fault) {
    for (const auto& l : lines) {
        auto c = Convert(l, fault);
        if (!c) return false;
        out.push_back(*c);
    }
    return true;
}

// The column order must match the parameter order in Insert; date stays last because only the day
// plan appends it.
const std::string& InsertSql(LinePlan plan) {
    static const std::string base =
        "insert into lpplandtl1 (pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
        " ccountradio, background) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    static const std::string day =
        "insert into lpplandtl1date (pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
        " ccountradio, background, date) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return plan == LinePlan::Base ? base : day;
}

// The old line comes back under a new id; cowcount and lweighthis keep their defaults.
void Insert(db::Session& session, LinePlan plan, const Line& line) {
    const lpplandtl& t = *line.text;
    db::Params params{line.farm, t.Lppid,    t.Barid,   t.Barname, line.fpdid,    t.Fttype,
                      line.weight, t.Sort,   t.Tmrid,   t.Tmrname, t.Ccountradio, t.Background};
    if (plan == LinePlan::Day) params.emplace_back(t.Date);
    session.Run(InsertSql(plan), params);
}

void Restore(http::Context& c, LinePlan plan) {
    const char* decodeLabel = plan == LinePlan::Base ? "RestoreLpplandtl-error-1: " : "RestoreLpplandtlDay-error-1: ";
    app::ReplyContext reply(c);
    auto req = ParseRestoreLpplandtl(c.Body());
    if (!req) return AnswerFailure(reply, 400, e::INVALID_PARAMS, decodeLabel, "request body is not an undo of lines");
    std::vector<Line> added;
    std::vector<Line> before;
    std::string fault;
    // Both lists are converted before the session opens, so a bad number in the last old line is
    // refused with 400 before anything is deleted.
    if (!ConvertAll(req->New, added, fault) || !ConvertAll(req->Old, before, fault))
        return AnswerFailure(reply, 400, e::INVALID_PARAMS, decodeLabel, fault);

    std::optional<db::Session> session;
    auto fail = [&](const char* label, const std::exception& err) {
        // The optional is still empty if constructing the session threw, hence the test before
        // Close.
        if (session) session->Close();
        AnswerFailure(reply, 500, e::ERROR, label, err.what());
    };
    try {
        session.emplace(api::SharedEngine());
        session->Begin();
    } catch (const std::exception& err) {
        return fail(kDeleteNew, err);
    }
    for (const auto& l : added) {
        std::optional<std::string> day;
        try {
            // For the base plan a deleted line yields an empty string, which still counts as a
            // value; only an empty optional means that no line was deleted.
            day = DeleteLine(*session, plan, l.id, l.farm);
        } catch (const std::exception& err) {
            return fail(kDeleteNew, err);
        }
        // A line that is already gone gave its weight back when it went.
        if (!day) continue;
        try {
            // Giving the weight back books its negative: a line of 12.5 books -12.5. Zero is
            // handled apart because negating it would give -0.0. The day is the one DeleteLine
            // answered, not the one in the request.
            BookUsedWeight(*session, plan, l.lineType, l.weight == 0 ? 0.0 : -l.weight, l.farm, l.fpdid, *day);
        } catch (const std::exception& err) {
            return fail(kBookNew, err);
        }
    }
    for (const auto& l : before) {
        try {
            // Here the day comes from the request's line, as there is no deleted row to read it
            // from; the base plan ignores it.
            BookUsedWeight(*session, plan, l.lineType, l.weight, l.farm, l.fpdid, l.text->Date);
        } catch (const std::exception& err) {
            return fail(kBookOld, err);
        }
        try {
            Insert(*session, plan, l);
        } catch (const std::exception& err) {
            return fail(kInsertOld, err);
        }
    }
    try {
        session->Commit();
    } catch (const std::exception& err) {
        return fail(kCommit, err);
    }
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace

void RestoreLpplandtl(http::Context& c) { Restore(c, LinePlan::Base); }

void RestoreLpplandtlDay(http::Context& c) { Restore(c, LinePlan::Day); }

}  // namespace plans
