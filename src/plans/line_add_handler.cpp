/*
 * Adds a line to a trip of the base plan or of the day plan, through one routine that differs only
 * in its statements and the bound date. PlanAdd compares the request with the trip's current lines
 * and chooses between no change, a move, more weight on an existing line, and an insert. Reading
 * and writing share one transaction, committed only after the last write. Failures close the
 * session and answer with HTTP status 200, an error code and the label of the failing stage.
 */
#include "plans/line_add_handler.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/json_body.hpp"
#include "api/request_tx.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "http/context.hpp"
#include "http/envelope.hpp"
#include "plans/line_failure.hpp"
#include "plans/line_move_numbering.hpp"
#include "plans/line_working_list.hpp"

namespace plans {

namespace {

constexpr const char* kListFailed = "AddLpplandtl-error-1: ";
constexpr const char* kWriteFailed = "AddLpplandtl-error-2: ";
constexpr const char* kInsertFailed = "AddLpplandtl-error-3: ";
constexpr const char* kCommitFailed = "AddLpplandtl-error-6: ";

// Add binds the same values in the same order for both plans, so the placeholders of a pair must
// match. The day plan's insertNumber and insert take the date as one extra value at the end.
struct Statements {
    std::string moveNumber;
    std::string move;
    std::string addWeight;
    std::string insertNumber;  // the day plan also names the day here
    std::string insert;
};

const Statements& StatementsOf(LinePlan plan) {
    // IF(?='',0,?) uses two placeholders for one value: an empty cowcount is stored as 0, and "35"
    // as 35.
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
        if (l.Id == id) break;
    }
    core::WriteOut(text);
}

void Add(http::Context& c, LinePlan plan) {
    const Statements& sql = StatementsOf(plan);
    app::ReplyContext reply(c);
    api::JsonBody body{c.Body()};
    api::JsonBody p{body.Get("parammaps")};
    const std::string lppid = p.Text("lppid");
    const std::string pastureid = p.Text("pastureid");
    const std::string date = p.Text("date");
    const int64_t id = p.Int("id");

    // Stays empty when opening the session throws, which is why fail checks it before closing.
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
        lines = ReadWorkingList(*session, plan, lppid, pastureid, date);
    } catch (const std::exception& err) {
        return fail(kListFailed, err);
    }
    if (plan == LinePlan::Day) TraceLookup(lines, id);

    // The result refers to the list just read: add.line is a position in lines, add.writes holds
    // the other lines' new numbers, and add.sort is the number for the moved or inserted line.
    AddPlan add = PlanAdd(lines, id, p.Int("tmrid"), p.Int("barid"));
    if (add.kind == AddPlan::Kind::Unchanged) {
        // Only the list was read so far, so there is nothing to commit.
        session->Close();
        return reply.Response(200, e::SUCCESS, true);
    }

    // Names the stage for the catch shared by all three cases; it changes only just before the
    // insert.
    const char* label = kWriteFailed;
    try {
        switch (add.kind) {
            case AddPlan::Kind::Move: {
                // The other lines get their new numbers first, then the moved line gets its own
                // together with its mixer.
                for (const auto& w : add.writes) {
                    const db::Param params[] = {w.Sort, w.Id, w.Pastureid};
                    session->Run(sql.moveNumber, params);
                }
                const db::Param params[] = {p.Text("tmrid"), p.Text("tmrname"), add.sort, id, pastureid};
                session->Run(sql.move, params);
                break;
            }
            case AddPlan::Kind::AddWeight: {
                // The weight goes to the line PlanAdd found, not to the requested id. The database
                // does the addition, so a stored 120 and a request of "30" give 150 without
                // relying on the weight read earlier.
                const db::Param params[] = {p.Text("lweight"), lines[add.line].Id, pastureid};
                session->Run(sql.addWeight, params);
                break;
            }
            // Unchanged has already returned, so what remains here is the insert of a new line.
            default: {
                for (const auto& w : add.writes) {
                    db::Params params{w.Sort, w.Id, w.Pastureid};
                    if (plan == LinePlan::Day) params.emplace_back(date);
                    session->Run(sql.insertNumber, params);
                }
                // From here on a failure belongs to the insert; the renumbering above still
                // reports under kWriteFailed.
                label = kInsertFailed;
                const std::string cowcount = p.Text("cowcount");
                const std::string ccountradio = p.Text("ccountradio");
                // The order follows the insert's column list, with cowcount and ccountradio each
                // given twice for their IF pairs.
                db::Params params{pastureid,       lppid,           p.Text("barid"), p.Text("barname"),
                                  p.Text("fpdid"), p.Text("lweight"), add.sort,      p.Text("tmrid"),
                                  p.Text("tmrname"), p.Text("fttype"), p.Text("background"), cowcount,
                                  cowcount,        ccountradio,     ccountradio};
                if (plan == LinePlan::Day) params.emplace_back(date);
                session->Run(sql.insert, params);
                break;
            }
        }
    } catch (const std::exception& err) {
        return fail(label, err);
    }
    // The commit has its own try so that its failure gets its own label, and success is answered
    // only once it has gone through.
    try {
        session->Commit();
    } catch (const std::exception& err) {
        return fail(kCommitFailed, err);
    }
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace

void AddLpplandtl(http::Context& c) { Add(c, LinePlan::Base); }

void AddLpplandtlDate(http::Context& c) { Add(c, LinePlan::Day); }

}  // namespace plans
