#include "nutrition/nur_judge_handler.hpp"

#include "boundary/errmsg.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/unit_of_work.hpp"
#include "nutrition/date_range.hpp"
#include "nutrition/judgement.hpp"
#include "restful/statement_lookup.hpp"

namespace nutrition {

namespace {

// The formula and text rows of a cow class; an empty filter takes every row.
// Parameters: the class, the filter, the filter.
constexpr const char* kFormulaRows =
    "SELECT nutrition, type, formula, note FROM tb_formula_d "
    "WHERE cowclass = ? AND (? = '' OR nutrition = ?) ORDER BY nutrition, id";

// One row per pen that had the formula on some day of the range. The cow count
// is that of the pen's oldest milk record on or before the stop day, else one
// of its daily rows; the other columns are aggregated so that any SQL mode
// accepts the query. Parameters: stop, farm, start, stop, formula.
constexpr const char* kPenRows =
    "SELECT TRIM(CAST(f.barid AS CHAR)) AS barid, "
    "IFNULL((SELECT m.cowsum FROM barmilk m WHERE m.pastureid = f.pastureid AND m.barid = f.barid "
    "AND m.productdate <= ? ORDER BY m.productdate, m.id LIMIT 1), MAX(f.ccount)) AS ccount, "
    "DATE_FORMAT(MIN(f.date), '%Y-%m-%d') AS date, MIN(f.barname) AS barname "
    "FROM feedpdate f WHERE f.pastureid = ? AND f.date BETWEEN ? AND ? AND f.ftid = ? "
    "GROUP BY f.pastureid, f.barid ORDER BY f.barid";

// The cow group of a pen, as the installation's statement gives it.
constexpr const char* kPenGroupStatement = "getbmdetaillist";

// Runs a read whose failure the judgement lets pass as "no rows", unless the
// failure ended the transaction: then nothing more may run in it.
template <class Read>
db::RowSet Tolerated(NurSession& s, Read&& read) {
    db::RowSet rows;
    if (!db::Tolerate([&] { rows = read(); })) s.tolerated = true;
    return rows;
}

std::vector<FormulaRow> FormulaRowsOf(const Nur& group, NurSession& s) {
    db::RowSet rows = Tolerated(s, [&] {
        return s.session.Query(kFormulaRows, db::Params{group.Bigcowclass, group.Source, group.Source});
    });
    std::vector<FormulaRow> out;
    for (size_t r = 0; r < rows.size(); ++r) {
        out.push_back(FormulaRow{rows.Cell(r, "nutrition").Optional<std::string>(), rows.Cell(r, "type").ToInt64(),
                                 rows.Cell(r, "formula").Optional<std::string>(),
                                 rows.Cell(r, "note").Optional<std::string>()});
    }
    return out;
}

// The parameter map of the request: its "parammaps" object, or an empty one.
nlohmann::json ParamMapOf(boundary::Request& rq) {
    const boundary::JsonBody& p = rq.ParamMaps();
    return p.IsObject() ? p.value() : nlohmann::json::object();
}

// Failures are logged and answered with HTTP 200, code 500 and the user's message.
boundary::FailureReply NurFailure(const char* logText) {
    return [logText](boundary::Request& rq, const boundary::StepFailed& failure) {
        logging::Error(logText, failure.what());
        rq.reply().Response(200, core::ERROR, boundary::geterrmsg(failure.what()));
    };
}

// Commits when every statement succeeded; a failure let pass rolls back instead.
void AnswerOk(boundary::Request& rq, const NurSession& s, const nlohmann::ordered_json& payload) {
    if (s.tolerated) rq.Close();
    rq.Answer(200, core::SUCCESS, payload);
}

}  // namespace

RequirementMap CulNurReportCow(const std::string& name, const nlohmann::json& parammaps, NurSession& s) {
    db::RowSet rows = Tolerated(s, [&] {
        restful::NamedSql named = restful::GetSqlByNameDBT(name, s.session);
        return s.session.Query(named.sql, ParamsFromMap(named.params, parammaps, s.username));
    });
    Nur group;
    if (!rows.empty()) {
        nlohmann::json first = rows.RowMapJson(0);
        if (auto mismatch = DecodeNur(first, group)) throw core::Error(*mismatch);
    }
    return CalNUR(FormulaRowsOf(group, s), group);
}

nlohmann::ordered_json CulNurReportFT(nlohmann::json& parammaps, NurSession& s) {
    db::RowSet pens = s.session.Query(
        kPenRows, db::Params{ValueUnder(parammaps, "stopTime"), ValueUnder(parammaps, "pastureid"),
                             ValueUnder(parammaps, "startTime"), ValueUnder(parammaps, "stopTime"),
                             ValueUnder(parammaps, "ftid")});
    long start = DayOf(parammaps, "startTime");
    long stop = DayOf(parammaps, "stopTime");
    // Every pen is judged over the whole range asked for.
    std::vector<std::string> days = RangeDays(start, stop);

    nlohmann::ordered_json report = nlohmann::ordered_json::array();
    for (size_t r = 0; r < pens.size(); ++r) {
        const db::Value& barid = pens.Cell(r, "barid");
        if (barid.IsNull()) continue;
        PenRow pen{barid.ToText(), nullptr, nullptr};
        if (const db::Value& v = pens.Cell(r, "barname"); !v.IsNull()) pen.barname = v.ToJson();
        if (const db::Value& v = pens.Cell(r, "ccount"); !v.IsNull()) pen.ccount = v.ToJson();

        parammaps["barid"] = pen.barid;
        Supply supply = FeedproviderV3(parammaps, days, s);
        RequirementMap need = CulNurReportCow(kPenGroupStatement, parammaps, s);
        report.push_back(PenReportRow(pen, need, supply));
    }
    return report;
}

void GETNurJudge(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            nlohmann::json parammaps = ParamMapOf(rq);
            Nur group;
            DecodeNur(parammaps, group);  // a value of the wrong kind only leaves its field 0
            rq.Begin(db::Policy::AllOrNothing);
            NurSession s{rq.Session(), boundary::UserName(rq.context())};
            std::vector<FormulaRow> rows = FormulaRowsOf(group, s);
            RequirementMap need = CalNUR(rows, group);
            Supply supply = FeedproviderV2(parammaps, s);
            AnswerOk(rq, s, JudgementList(need, supply));
        },
        NurFailure("GETNurJudge  err: "));
}

void GETNurJudgeRport(http::Context& c) {
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            nlohmann::json parammaps = ParamMapOf(rq);
            rq.Begin(db::Policy::AllOrNothing);
            NurSession s{rq.Session(), boundary::UserName(rq.context())};
            nlohmann::ordered_json report = CulNurReportFT(parammaps, s);
            AnswerOk(rq, s, report.empty() ? nlohmann::ordered_json(nullptr) : report);
        },
        NurFailure("GETNurJudgeRport  err: "));
}

}  // namespace nutrition
