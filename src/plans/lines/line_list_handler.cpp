/*
 * Lists the lines of a trip as JSON objects whose values are all text. List builds one query per
 * plan on first use, binds the farm and the trip, plus the day for the day plan, and copies each
 * row under its column names. It only reads, so it begins no transaction.
 */
#include "plans/lines/line_list_handler.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "boundary/request_boundary.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/lines/line_working_list.hpp"

namespace plans {

namespace {

std::string ListingSql(LinePlan plan) {
    // An fttype of 1 takes the background from the feedtemplet row named by ptid, any other value
    // from the one named by ptsid. Where the tmr lookup gives null, the line's own tmrname and the
    // colour '#ccc' stand in.
    std::string s =
        "SELECT TRIM(lpplandtl1.lppid) AS lppid, lpplandtl1.lweight, lpplandtl1.lweight AS weight, lpplandtl1.sort,"
        " (SELECT b.bname FROM bar b WHERE b.pastureid = lpplandtl1.pastureid AND b.id = lpplandtl1.barid) AS barname,"
        " TRIM(lpplandtl1.fpdid) AS fpdid, TRIM(lpplandtl1.barid) AS barid, TRIM(lpplandtl1.id) AS id,"
        " TRIM(lpplandtl1.pastureid) AS pastureid,"
        " (SELECT ft.tcolor FROM feedtemplet ft WHERE ft.pastureid = lpplandtl1.pastureid"
        " AND ft.id = IF(lpplandtl1.fttype = 1, fp.ptid, fp.ptsid)) AS background,"
        " lpplandtl1.fttype, TRIM(lpplandtl1.tmrid) AS tmrid,"
        " IFNULL((SELECT t.eqcode FROM tmr t WHERE t.pastureid = lpplandtl1.pastureid AND t.id = lpplandtl1.tmrid),"
        " lpplandtl1.tmrname) AS tmrname,"
        " IFNULL((SELECT t.tcolor FROM tmr t WHERE t.pastureid = lpplandtl1.pastureid AND t.id = lpplandtl1.tmrid),"
        " '#ccc') AS tbackground,"
        " fp.ptid, fp.ptsid, fp.times, fp.cowcount, fp.ccountradio FROM ";
    // Either table gets the alias lpplandtl1, so the rest of the text is the same for both plans.
    s += LineTable(plan);
    // The inner join also drops a line that has no matching fpdetail row, whatever its weight.
    s +=
        " lpplandtl1 JOIN fpdetail fp ON fp.id = lpplandtl1.fpdid AND fp.pastureid = lpplandtl1.pastureid"
        " WHERE lpplandtl1.pastureid = ? AND lpplandtl1.lweight > 0 AND lpplandtl1.lppid = ?";
    if (plan == LinePlan::Day) s += " AND lpplandtl1.date = ?";
    s += " ORDER BY lpplandtl1.sort, lpplandtl1.id";
    return s;
}

void List(http::Context& c, LinePlan plan) {
    static const std::string base = ListingSql(LinePlan::Base);
    static const std::string day = ListingSql(LinePlan::Day);
    boundary::Handle(
        c,
        [plan](boundary::Request& rq) {
            const boundary::JsonBody& p = rq.ParamMaps();
            // The body's id is the trip and is matched against lppid; the order here follows the
            // placeholders.
            db::Params params{p.Text("pastureid"), p.Text("id")};
            if (plan == LinePlan::Day) params.emplace_back(p.Text("date"));

            db::RowSet rows = rq.Step("GetLpplandtl-error-1: ",
                                      [&] { return rq.Session().Query(plan == LinePlan::Base ? base : day, params); });
            if (rows.empty()) return rq.Answer(200, core::SUCCESS, nullptr);
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            const auto& columns = rows.columns()->list;
            for (size_t r = 0; r < rows.size(); ++r) {
                nlohmann::ordered_json row = nlohmann::ordered_json::object();
                // Column names become the keys, so two columns of one name would leave a single
                // entry; ordered_json keeps the order of the SELECT.
                for (size_t col = 0; col < columns.size(); ++col) row[columns[col].name] = rows.at(r, col).ToText();
                list.push_back(std::move(row));
            }
            rq.Answer(200, core::SUCCESS, list);
        },
        boundary::ReplyError);
}

}  // namespace

void GetLpplandtl(http::Context& c) { List(c, LinePlan::Base); }

void GetLpplandtlDay(http::Context& c) { List(c, LinePlan::Day); }

}  // namespace plans
