/*
 * Carries out the line editor's add request, which can turn out to be a move, an added weight or a
 * new line. Add reads the trip's working list inside a transaction, PlanAdd picks the case and
 * works out the numbers, and Move, Insert or a single update writes them. Both plans take the same
 * path and differ in the statements from StatementsOf, the day's extra date parameter and its
 * trace. Each statement runs in a Step that is given the label for its failure, and the answer
 * comes last.
 */
#include "plans/lines/line_add_handler.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/lines/line_move_numbering.hpp"
#include "plans/lines/line_working_list.hpp"

namespace plans {

namespace {

constexpr const char* kListFailed = "AddLpplandtl-error-1: ";
constexpr const char* kWriteFailed = "AddLpplandtl-error-2: ";
constexpr const char* kInsertFailed = "AddLpplandtl-error-3: ";
constexpr const char* kCommitFailed = "AddLpplandtl-error-6: ";

// One set of statements per plan. The placeholders of a member stand in the same order in both
// sets, and a date that only the day plan binds comes last, so one parameter list serves both with
// at most the date appended.
struct Statements {
    std::string moveNumber;
    std::string move;
    std::string addWeight;
    std::string insertNumber;  // the day plan also names the day here
    std::string insert;
};

const Statements& StatementsOf(LinePlan plan) {
    static const Statements base = {
        " update lpplandtl1 set sort = ? where id = ?  and pastureid = ? ",
        " update lpplandtl1 set tmrid = ? , tmrname = ?,sort = ?   where id = ?  and pastureid = ? ",
        " update lpplandtl1 set lweight =lweight +  ?  where id = ?  and pastureid = ? ",
        " update lpplandtl1 set sort = ? where id = ?  and pastureid = ? ",
        "insert into lpplandtl1 (pastureid, lppid, barid, barname, fpdid, lweight, sort, tmrid, tmrname, fttype,"
        " background, cowcount, ccountradio) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, IF(?='',0,?), IF(?='',0,?))"};
    static const Statements day = {
        " update lpplandtl1date set sort = ? where id = ?  and pastureid = ?  ",
        " update lpplandtl1date set tmrid = ? , tmrname = ?,sort = ?  where id = ?  and pastureid = ?  ",
        " update lpplandtl1date set lweight =lweight + ?  where id = ?  and pastureid = ? ",
        " update lpplandtl1date set sort = ? where id = ?  and pastureid = ? and date = ? ",
        "insert into lpplandtl1date (pastureid, lppid, barid, barname, fpdid, lweight, sort, tmrid, tmrname, fttype,"
        " background, cowcount, ccountradio, date) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, IF(?='',0,?),"
        " IF(?='',0,?), ?)"};
    return plan == LinePlan::Base ? base : day;
}

// The day's add traces the requested id once for every line it looks at.
void TraceLookup(const std::vector<lpplandtl1>& lines, int64_t id) {
    std::string line = std::to_string(id);
    line += '\n';
    std::string text;
    for (const auto& l : lines) {
        text += line;
        // The matching line is counted too: a match on the third of five lines prints the id three
        // times, and no match prints it five times.
        if (l.Id == id) break;
    }
    core::WriteOut(text);
}

// The move of the named line: the other lines renumbered, then the line itself.
void Move(boundary::Request& rq, const Statements& sql, const boundary::JsonBody& p, const AddPlan& add, int64_t id) {
    // The plan's writes include the moved line with its old position, so the update after this
    // loop must stay last; run earlier, its new number would be overwritten by the old one.
    for (const auto& w : add.writes) {
        const db::Param params[] = {w.Sort, w.Id, w.Pastureid};
        rq.Step(kWriteFailed, [&] { rq.Session().Run(sql.moveNumber, params); });
    }
    const db::Param params[] = {p.Text("tmrid"), p.Text("tmrname"), add.sort, id, p.Text("pastureid")};
    rq.Step(kWriteFailed, [&] { rq.Session().Run(sql.move, params); });
}

// A new line: the lines from the mixer's first one renumbered, then the insert.
void Insert(boundary::Request& rq, LinePlan plan, const Statements& sql, const boundary::JsonBody& p, const AddPlan& add) {
    const std::string date = p.Text("date");
    for (const auto& w : add.writes) {
        db::Params params{w.Sort, w.Id, w.Pastureid};
        if (plan == LinePlan::Day) params.emplace_back(date);
        rq.Step(kWriteFailed, [&] { rq.Session().Run(sql.insertNumber, params); });
    }
    // Both values are bound twice below, because the SQL reads each once for the empty test and
    // once as the value to store; an empty text is stored as 0.
    const std::string cowcount = p.Text("cowcount");
    const std::string ccountradio = p.Text("ccountradio");
    db::Params params{p.Text("pastureid"), p.Text("lppid"),   p.Text("barid"),   p.Text("barname"),
                      p.Text("fpdid"),     p.Text("lweight"), add.sort,          p.Text("tmrid"),
                      p.Text("tmrname"),   p.Text("fttype"),  p.Text("background"), cowcount,
                      cowcount,            ccountradio,       ccountradio};
    if (plan == LinePlan::Day) params.emplace_back(date);
    rq.Step(kInsertFailed, [&] { rq.Session().Run(sql.insert, params); });
}

void Add(http::Context& c, LinePlan plan) {
    boundary::Handle(
        c,
        [plan](boundary::Request& rq) {
            const Statements& sql = StatementsOf(plan);
            const boundary::JsonBody& p = rq.ParamMaps();
            const int64_t id = p.Int("id");
            // The list is read in the transaction that writes the numbers worked out from it.
            rq.Begin(db::Policy::AllOrNothing, kListFailed, kCommitFailed);
            std::vector<lpplandtl1> lines = rq.Step(kListFailed, [&] {
                return ReadWorkingList(rq.Session(), plan, p.Text("lppid"), p.Text("pastureid"), p.Text("date"));
            });
            if (plan == LinePlan::Day) TraceLookup(lines, id);

            // An id that is not on the list is no failure: PlanAdd goes on to look for the pen and
            // then plans an insert.
            AddPlan add = PlanAdd(lines, id, p.Int("tmrid"), p.Int("barid"));
            switch (add.kind) {
                case AddPlan::Kind::Unchanged:
                    // Nothing to write: the read is let go.
                    rq.Close();
                    break;
                case AddPlan::Kind::Move: Move(rq, sql, p, add, id); break;
                case AddPlan::Kind::AddWeight: {
                    // add.line is an index into the list read above, so the list must not change
                    // between planning and this write. The SQL adds to the stored weight: a line
                    // of 300 and a request of 50 give 350.
                    const db::Param params[] = {p.Text("lweight"), lines[add.line].Id, p.Text("pastureid")};
                    rq.Step(kWriteFailed, [&] { rq.Session().Run(sql.addWeight, params); });
                    break;
                }
                default: Insert(rq, plan, sql, p, add); break;
            }
            // An unchanged line counts as success as well, so all four cases give the same answer.
            rq.Answer(200, core::SUCCESS, true);
        },
        boundary::ReplyError);
}

}  // namespace

void AddLpplandtl(http::Context& c) { Add(c, LinePlan::Base); }

void AddLpplandtlDate(http::Context& c) { Add(c, LinePlan::Day); }

}  // namespace plans
