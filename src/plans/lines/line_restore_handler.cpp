/*
 * Undoes a line edit for the base plan or the plan of one day, with the same steps for both. The
 * body is parsed and its numbers converted before the transaction begins, so a bad request is
 * refused before a row is touched. Then the lines the edit produced are deleted and their weights
 * given back, and after that the earlier lines are booked and inserted again.
 */
#include "plans/lines/line_restore_handler.hpp"

#include <optional>
#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/lines/line_booking.hpp"
#include "plans/lines/line_requests.hpp"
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
    // Points into the parsed request and owns nothing, so the request must outlive the Line.
    const lpplandtl* text = nullptr;
    int64_t id = 0;
    int64_t farm = 0;
    int64_t fpdid = 0;
    int64_t lineType = -1;
    double weight = 0;
};

// Yields a line only when fault ends up empty; otherwise fault holds the text for the client.
std::optional<Line> Convert(const lpplandtl& l, std::string& fault) {
    Line line{&l, 0, 0, 0, LineTypeOf(l.Fttype), 0};
    fault = RequestFields()
                .Integer("id", l.Id, line.id)
                .Integer("pastureid", l.Pastureid, line.farm)
                .Integer("fpdid", l.Fpdid, line.fpdid)
                .Number("lweight", l.Lweight, line.weight)
                .Fault();
    if (fault.empty()) return line;
    return std::nullopt;
}

// Stops at the first line that does not convert; out then still holds the lines before it.
bool ConvertAll(const std::vector<lpplandtl>& lines, std::vector<Line>& out, std::string& fault) {
    for (const auto& l : lines) {
        auto c = Convert(l, fault);
        if (!c) return false;
        out.push_back(*c);
    }
    return true;
}

// The column order here and the parameter order in Insert must change together. The day statement
// has the date as its thirteenth and last value.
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
    boundary::Handle(c, [&](boundary::Request& rq) {
        auto req = ParseRestoreLpplandtl(rq.context().Body());
        // The code below reads req without another check, so it relies on Fail not returning.
        if (!req) rq.Fail(decodeLabel, "request body is not an undo of lines", 400, core::INVALID_PARAMS);
        std::vector<Line> added;
        std::vector<Line> before;
        std::string fault;
        if (!ConvertAll(req->New, added, fault) || !ConvertAll(req->Old, before, fault))
            rq.Fail(decodeLabel, fault, 400, core::INVALID_PARAMS);

        rq.Begin(db::Policy::AllOrNothing, kDeleteNew, kCommit);
        db::Session& session = rq.Session();
        for (const auto& l : added) {
            // The step hands back the day reported by the delete, and the weight is booked back on
            // that day rather than on the Date in the request.
            auto day = rq.Step(kDeleteNew, [&] { return DeleteLine(session, plan, l.id, l.farm); });
            // A line that is already gone gave its weight back when it went.
            if (!day) continue;
            rq.Step(kBookNew, [&] {
                // A weight of 12.5 is booked as -12.5; zero is set apart because negating it would
                // give -0.0.
                BookUsedWeight(session, plan, l.lineType, l.weight == 0 ? 0.0 : -l.weight, l.farm, l.fpdid, *day);
            });
        }
        for (const auto& l : before) {
            // An old line has no row to take a day from, so its own Date from the request is used.
            rq.Step(kBookOld, [&] { BookUsedWeight(session, plan, l.lineType, l.weight, l.farm, l.fpdid, l.text->Date); });
            rq.Step(kInsertOld, [&] { Insert(session, plan, l); });
        }
        rq.Answer(200, core::SUCCESS, true);
    });
}

}  // namespace

void RestoreLpplandtl(http::Context& c) { Restore(c, LinePlan::Base); }

void RestoreLpplandtlDay(http::Context& c) { Restore(c, LinePlan::Day); }

}  // namespace plans
