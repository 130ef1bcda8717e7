// The named reports, the accuracy summary and the process analysis through the
// real server and MariaDB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"
#include "xlsx/xlsx_reader.hpp"

namespace {

using nlohmann::json;

// Runs the report endpoints end to end: a test posts a JSON body to the server and checks the
// payload, the envelope or the log, with MariaDB executing the statements. Prepare fills one table
// of weighed lines and one of trips, and stores the report statements in apisql, where they are
// looked up by name. Material, summary and mixer tests draw on these same rows, so changing one
// figure or time moves several expectations. Tests that switch off or rewrite a statement put it
// back before they check the answer, because later tests read the same table.
class Reports : public testsupport::ServerSuite<Reports> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec(
            "CREATE TABLE rpt_lines (seq INT PRIMARY KEY, farm INT, fname VARCHAR(20), feedname VARCHAR(20),"
            " typestr VARCHAR(20), lweight DECIMAL(10,2), actualweightminus DECIMAL(10,2))");
        // Farm 1 owns four lines and farm 2 one, so a lost farm filter shows in the row counts.
        // For P1 both weight columns add up to 30, while for P2 they give 35 and 36, which tells
        // the two sums apart.
        db.Exec(
            "INSERT INTO rpt_lines VALUES (1,1,'P1','X','T',10,11),(2,1,'P1','Y','T',20,19),"
            "(3,1,'P2','X','T',30,30),(4,1,'P2','Z','T',5,6),(5,2,'Q1','X','T',1,1)");
        db.Exec("CREATE TABLE rpt_trips (id INT PRIMARY KEY, farm INT, tmrtname VARCHAR(40), intime DATETIME)");
        // Times fall as ids rise, so a result sorted by intime lists the ids backwards. TMR1
        // exists on both farms, and the doubled quote stores the name O'Brien.
        db.Exec(
            "INSERT INTO rpt_trips VALUES (1,1,'TMR1','2024-05-01 08:00:00'),(2,1,'TMR2','2024-05-01 07:00:00'),"
            "(3,1,'TMR3','2024-05-01 06:00:00'),(4,1,'O''Brien','2024-05-01 05:00:00'),"
            "(5,2,'TMR1','2024-05-01 04:00:00')");
        // The params column lists the names whose values fill the placeholders, in order. Some
        // names carry blanks or unusual case and must still resolve. Inside these literals a
        // doubled quote stores a single one, so ''X'' reaches the server as 'X'.
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('getFeednameSort', 'SELECT ''X'' AS fname UNION ALL SELECT ''Y''', '', 1),"
            "('getFeednameSort2', 'SELECT ''Y'' AS feedname UNION ALL SELECT ''X''', '', 1),"
            "('getMaterialDay', 'SELECT fname, feedname, typestr, lweight, actualweightminus,"
            " lweight - actualweightminus AS diff, ''0%'' AS diffrate FROM rpt_lines WHERE farm = ? ORDER BY seq',"
            " 'pastureid', 1),"
            "('getMaterialDaysum', 'SELECT fname, SUM(lweight) AS lweight, SUM(actualweightminus) AS actualweightminus"
            " FROM rpt_lines WHERE farm = ? GROUP BY fname ORDER BY fname', 'pastureid', 1),"
            "('getAccuraaEcho', 'SELECT ? AS `日期`, ? AS field1, ? AS field2, ? AS field3, ? AS field4',"
            " 'pastureid,startTime , JWT_UserName ,absent,pastureid', 1),"
            "('getAccuraaNone', 'SELECT ''d'' AS `日期`, 1 AS field1', '', 1),"
            "('downloadPlanSFJD', 'SELECT ''T1'' AS projname, ''M1'' AS tmrtname, ''C'' AS fname, 5 AS lweight',"
            " '', 1),"
            "('downloadPlanDay', 'SELECT ''T1'' AS projname, ''M1'' AS tmrtname, ''C'' AS fname, 5 AS lweight',"
            " '', 1),"
            "('countfl', 'SELECT COUNT(*) AS flcount FROM rpt_lines WHERE farm = ? AND fname = ''P2''', 'pastureid', 1),"
            "('getprocessAnalysisTB', 'SELECT 1 AS id, ''t1'' AS timedate, 10 AS lweight, ''i1'' AS intime,"
            " 9 AS actualweight, ''M1'' AS allname, ''corn'' AS fname', '', 1),"
            "('getweightjson', 'SELECT ''[{\"mt\":\"08:00\",\"w\":\"5\"},{\"mt\":\"08:01\",\"w\":\"7\"}]'' AS weightjson',"
            " '', 1),"
            "('judgenurFTReport', 'SELECT ''F1'' AS tname, 7 AS ftid, 0.5 AS Hrate, 2.0 AS Srate, 12.34567 AS dry,"
            " 1.5e0 AS trans35f', '', 1),"
            "('short', 'SELECT 1 AS a', '', 1),"
            "('getAccuracyMCDate', 'SELECT ''MCDate'' AS which, ? AS farm', 'pastureid', 1),"
            "('getAccuracySCCJSY', 'SELECT ''SCCJSY'' AS which', '', 1),"
            "('getAccuracySNS', 'SELECT ''SNS'' AS which', '', 1),"
            "('getAccuracyHFT', 'SELECT fname, lweight FROM rpt_lines WHERE farm = ? ORDER BY seq', 'pastureid', 1),"
            "('getAccuracyHNS', 'SELECT nope FROM rpt_lines', '', 1),"
            "('getAccuracyJSY', 'SELECT ? AS who', ' jwt_USERNAME ', 1),"
            "('getProcess', 'SELECT d.id FROM rpt_trips d WHERE d.farm = ?', 'pastureid', 1),"
            "('getProcessUser', 'SELECT d.id, ? AS who FROM rpt_trips d WHERE d.id = 1', ' Jwt_Username', 1),"
            "('getProcessSemicolon', 'SELECT d.id FROM rpt_trips d WHERE 1 = 1;', '', 1)");
    }
    // Statements are read from the table each time, so a test may switch one off.
    static testsupport::ProgramDir::Settings Overrides() { return {{"database", {{"CacheApiSql", "false"}}}}; }

protected:
    static json Report(const std::string& body) { return Data("/authdata/GetReportform", body); }
    // Relies on the setting in Overrides: with statements cached, a change made here might not
    // reach the next request.
    static void Enable(const std::string& name, bool on) {
        Db().Exec("UPDATE apisql SET ENABLE = " + std::string(on ? "1" : "0") + " WHERE sqlname = '" + name + "'");
    }
    // get<int> throws on a text, so this also requires the ids to arrive as JSON numbers.
    static std::vector<int> Ids(const json& page) {
        std::vector<int> ids;
        for (const auto& row : page["list"]) ids.push_back(row["id"].get<int>());
        return ids;
    }
};

// A head without a label yields an empty string instead of being skipped, so the result keeps the
// number and order of the heads.
std::vector<std::string> Labels(const json& heads) {
    std::vector<std::string> out;
    for (const auto& h : heads) out.push_back(h.value("label", ""));
    return out;
}

TEST_F(Reports, AMaterialReportThroughTheEndpoint) {
    json data = Report(R"({"name":"getMaterialDay","checked":"1","parammaps":{"pastureid":"1"}})");
    EXPECT_EQ(data["code"], 0);
    EXPECT_EQ(data["message"], "ok");
    // Groups in the order of getFeednameSort2; Z is not in it.
    EXPECT_EQ(Labels(data["list"]["data2"]), (std::vector<std::string>{"饲料名称", "Y", "X", "合计"}));
    const json& first = data["list"]["data1"][0];
    EXPECT_EQ(first["A"], "P1");
    // The Y line of P1 weighs 20 against 19, which gives 20.00 here and the difference 1.00 in a6.
    EXPECT_EQ(first["a4"], "20.00");
    EXPECT_EQ(first["a6"], "1.00");
    EXPECT_TRUE(first["a8"].is_null());
    // The total of P1 is 10 + 20.
    EXPECT_EQ(first["B"], "30.00");
    const json& second = data["list"]["data1"][1];
    EXPECT_EQ(second["a10"], "-1.00");
    // This total is the actual weight of P2, 30 + 6; the lweight column would give 35.
    EXPECT_EQ(second["C"], "36.00");
    // The filler of Z leads the rows.
    EXPECT_EQ(data["data"][0].dump(), R"({"feedname":"Z","fname":"P1","typestr":"T","饲料名称":"Z"})");
    // Four lines of farm 1 plus the one filler row.
    EXPECT_EQ(data["data"].size(), 5u);
    EXPECT_NE(Log().find(R"(GetReportform  map[jwt_username:ann] getMaterialDay {"pastureid":"1"})"), std::string::npos)
        << Log();
}

// The statement has five placeholders and each comes back as its own one-element list. The user
// name is the session's ann although the body sends eve, a name absent from the body binds an
// empty text, and pastureid is bound twice because params names it twice.
TEST_F(Reports, ParametersByNameInListOrder) {
    json data = Report(R"({"name":"getAccuraaEcho","parammaps":{"pastureid":"7","startTime":"2024-05-01",)"
                       R"("jwt_username":"eve"}})");
    const json& list = data["list"];
    EXPECT_EQ(list["data1"].dump(), R"(["7"])");
    EXPECT_EQ(list["data2"].dump(), R"(["2024-05-01"])");
    EXPECT_EQ(list["data3"].dump(), R"(["ann"])");
    EXPECT_EQ(list["data4"].dump(), R"([""])");
    EXPECT_EQ(list["data5"].dump(), R"(["7"])");
}

// Compares whole response bodies, so offset and pagecount may not alter even the envelope of a
// named report.
TEST_F(Reports, PagingMembersChangeNothing) {
    std::string plain = Post("/authdata/GetReportform", R"({"name":"getAccuraaNone"})").body;
    EXPECT_EQ(Post("/authdata/GetReportform", R"({"name":"getAccuraaNone","offset":3,"pagecount":10})").body, plain);
    EXPECT_EQ(json::parse(plain)["data"]["list"]["data2"].dump(), R"(["1"])");  // no values: texts
}

TEST_F(Reports, LoadReportCountsItsExtraColumnsWhenTheCountIsANumber) {
    // COUNT(*) bound with a parameter arrives as a number (2): it still counts.
    json sfjd = Report(R"({"name":"downloadPlanSFJD","parammaps":{"pastureid":"1"}})");
    // countfl finds two P2 lines on farm 1 (seq 3 and 4), and two columns, Y and C, move ahead of
    // the feed names X and Y. The statement of downloadPlanDay returns the same row, so the
    // different heads below come from the report name alone.
    EXPECT_EQ(Labels(sfjd["list"]["data1"]), (std::vector<std::string>{"车次", "TMR", "Y", "C", "X", "Y", ""}));
    EXPECT_EQ(sfjd["list"]["data2"][0]["C"], "5");
    // The row has no load of X, and a feed without a load shows as the text 0, not as null.
    EXPECT_EQ(sfjd["list"]["data2"][0]["X"], "0");
    json other = Report(R"({"name":"downloadPlanDay","parammaps":{"pastureid":"1"}})");
    EXPECT_EQ(Labels(other["list"]["data1"]), (std::vector<std::string>{"车次", "TMR", "X", "Y", "C", ""}));
}

TEST_F(Reports, TheProcessCurveTakesTheScaleCurve) {
    json list = Report(R"({"name":"getprocessAnalysisTB"})")["list"];
    // The times and the pairs in data3 come from the JSON text that getweightjson returns: mt
    // gives the time and w the weight.
    EXPECT_EQ(list["data1"].dump(), R"(["08:00","08:01"])");
    EXPECT_EQ(list["data3"].dump(), R"([["08:00","5"],["08:01","7"]])");
    EXPECT_EQ(list["data2"].dump(), R"([["t1","10"]])");
    EXPECT_EQ(list["data4"].dump(), R"([[null,null]])");
    // The statement is off for a single request and back on before the check, so a failed
    // expectation can't leave it disabled for other tests.
    Enable("getweightjson", false);
    list = Report(R"({"name":"getprocessAnalysisTB"})")["list"];
    Enable("getweightjson", true);
    // The report still succeeds without the scale curve, but its row has no mtime column, so the
    // single time is null.
    EXPECT_EQ(list["data1"].dump(), R"([null])");  // getAccuracyV3's own curve: mtime
}

// One source row gives five indicator rows. With dry = 12.34567, cyl is 2.0 * 12.34567 = 24.69134,
// rounded to 24.691, and tmr is 0.5 * 12.34567 = 6.172835, rounded to 6.173, while ft keeps all
// its digits.
TEST_F(Reports, NutritionFiguresReadNumbersAndTexts) {
    json rows = Report(R"({"name":"judgenurFTReport"})")["list"]["data"];
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].dump(), R"({"cyl":24.691,"ft":12.34567,"ftid":"7","index":"干物质（kg）","tmr":6.173,"tname":"F1"})");
    EXPECT_EQ(rows[1]["ft"], 1.5);  // a DOUBLE column
}

// The statement named short exists and is enabled, so this is not a failure: the payload is null,
// unlike the error text an unknown name gets below.
TEST_F(Reports, ANameWithoutShaperAnswersNull) {
    EXPECT_TRUE(Report(R"({"name":"short"})").is_null());
}

TEST_F(Reports, FailuresAnswerTheErrorText) {
    json env = Envelope("/authdata/GetReportform", R"({"name":"noSuchReport"})");
    EXPECT_EQ(env["msg"], "fail");
    // An unknown name ends in the database's own error for an empty statement, and that text
    // becomes the payload.
    EXPECT_EQ(env["data"], "Error 1065: Query was empty");
    env = Envelope("/authdata/GetReportform", "not json");
    EXPECT_EQ(env["msg"], "fail");
}

// The first sort statement is needed even by a report that shows no feeds: short, which otherwise
// answers null, fails too.
TEST_F(Reports, WithoutTheSortStatementEveryReportFails) {
    Enable("getFeednameSort", false);
    json short_ = Envelope("/authdata/GetReportform", R"({"name":"short"})");
    json material = Envelope("/authdata/GetReportform", R"({"name":"getMaterialDay","parammaps":{"pastureid":"1"}})");
    Enable("getFeednameSort", true);
    EXPECT_EQ(short_["msg"], "fail");
    EXPECT_EQ(material["msg"], "fail");
    EXPECT_EQ(material["data"], "Error 1065: Query was empty");
}

// Both sort statements are broken in different ways, so the error number tells which one is
// reported: 1065 would be the disabled first, 1054 is the second.
TEST_F(Reports, AFailingSecondSortStatementIsReportedFirst) {
    Enable("getFeednameSort", false);
    Db().Exec("UPDATE apisql SET sqlstr = 'SELECT nope2' WHERE sqlname = 'getFeednameSort2'");
    json env = Envelope("/authdata/GetReportform", R"({"name":"short"})");
    // The original text must be restored exactly, because the group order Y, X in the material
    // report depends on it.
    Db().Exec("UPDATE apisql SET sqlstr = 'SELECT ''Y'' AS feedname UNION ALL SELECT ''X''' "
              "WHERE sqlname = 'getFeednameSort2'");
    Enable("getFeednameSort", true);
    EXPECT_EQ(env["msg"], "fail");
    // rfind with position 0 is a starts-with test; what the server adds after the column name is
    // left open.
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope2'", 0), 0u) << env;
}

// Unlike the first sort statement, the second may be missing: the material report then has no feed
// groups and keeps just its name and total columns.
TEST_F(Reports, WithoutTheSecondSortStatementReportsSucceed) {
    Enable("getFeednameSort2", false);
    json data = Report(R"({"name":"getMaterialDay","parammaps":{"pastureid":"1"}})");
    Enable("getFeednameSort2", true);
    EXPECT_EQ(Labels(data["list"]["data2"]), (std::vector<std::string>{"饲料名称", "合计"}));
}

// The name becomes part of the test name, so it may hold only letters, digits and underscores and
// must be unique. parammaps is pasted into the body as it stands and has to be valid JSON.
struct SummaryCase {
    const char* name;
    const char* parammaps;
    const char* data;  // the payload's "list", or "null" for a null payload
};

class Summary : public Reports, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(Summary, StatementChoice) {
    const SummaryCase& c = GetParam();
    json data = Data("/authdata/summary", std::string(R"({"parammaps":)") + c.parammaps + "}");
    EXPECT_EQ(data.is_null() ? "null" : data["list"].dump(), c.data);
}

// Genre and status pick the statement, and the which column tells which one ran. Genre 00 with
// status 2 reaches getAccuracySNS, whereas genre 0 with status 2 runs getAccuracyHNS, so genre is
// compared as text and not as a number. JSON numbers choose like their texts. A status without a
// statement and a statement absent from apisql both give a null payload, not a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    ::testing::Values(
        SummaryCase{"dateForm", R"({"genre":"0","status":"5","isdate":"1","pastureid":"3"})",
                    R"([{"farm":"3","which":"MCDate"}])"},
        SummaryCase{"secondFamily", R"({"genre":"1","status":"0"})", R"([{"which":"SCCJSY"}])"},
        SummaryCase{"genreComparedWhole", R"({"genre":"00","status":"2"})", R"([{"which":"SNS"}])"},
        SummaryCase{"statusAsNumber", R"({"genre":0,"status":5,"isdate":1,"pastureid":3})",
                    R"([{"farm":"3","which":"MCDate"}])"},
        SummaryCase{"userName", R"({"genre":"0","status":"0","jwt_username":"eve"})", R"([{"who":"ann"}])"},
        SummaryCase{"statusOutsideTheTable", R"({"genre":"0","status":"6"})", "null"},
        SummaryCase{"noSuchStatement", R"({"genre":"0","status":"4"})", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

// The body asks for a page of one row, yet the workbook must hold the four lines of farm 1 in seq
// order under a header row. Weights appear as 10 here, not as 10.00.
TEST_F(Reports, SummaryWorkbookHoldsEveryRow) {
    auto r = Post("/authdata/summary",
                  R"({"offset":2,"pagecount":1,"returntype":"xlsx","parammaps":{"genre":"0","status":"1","pastureid":"1"}})");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=Workbook.xlsx");
    EXPECT_EQ(r.Header("Content-Transfer-Encoding"), "binary");
    xlsx::Workbook book(r.body);
    auto rows = book.Rows("Sheet1");
    // Stops the test before the dereference below when the sheet is absent.
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, (std::vector<xlsx::Row>{
                         {"fname", "lweight"}, {"P1", "10"}, {"P1", "20"}, {"P2", "30"}, {"P2", "5"}}));
}

TEST_F(Reports, SummaryShapesAndFailures) {
    json columns = Data("/authdata/summary", R"({"returntype":"list","parammaps":{"genre":"0","status":"1","pastureid":"2"}})");
    // The list form turns the rows around: one array per column, with the decimals kept as texts.
    EXPECT_EQ(columns["lists"].dump(), R"({"fname":["Q1"],"lweight":["1.00"]})");
    json page = Data("/authdata/summary", R"({"offset":2,"pagecount":2,"parammaps":{"genre":"0","status":"1","pastureid":"1"}})");
    EXPECT_EQ(page["list"].size(), 2u);
    // The total counts the four lines of farm 1, not the two on this page.
    EXPECT_EQ(page["total"], 4);

    auto r = Post("/authdata/summary", R"({"returntype":"xlsx","parammaps":{"genre":"0","status":"2"}})");
    // When the statement fails, a workbook request is answered with the JSON envelope and without
    // the attachment header, so a client has to expect both forms.
    EXPECT_FALSE(r.HasHeader("Content-Disposition"));
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << r.body;
    EXPECT_NE(Log().find("GetDataByName  err: "), std::string::npos);
}

struct MixerCase {
    const char* name;
    const char* parammaps;
    std::vector<int> ids;
};

class Mixers : public Reports, public ::testing::WithParamInterface<MixerCase> {};

// The names in tmrtname narrow the trips of the statement, and the result is ordered by intime.
TEST_P(Mixers, OneBoundValuePerName) {
    const MixerCase& c = GetParam();
    json page = Data("/authdata/processAnalysist", std::string(R"({"name":"getProcess","parammaps":)") + c.parammaps + "}");
    EXPECT_EQ(Ids(page), c.ids) << page;
}

// TMR1 and TMR2 give 2 before 1, because 07:00 comes before 08:00; trip 5 is also a TMR1 but
// belongs to farm 2. A name containing quotes is compared as a plain value, so it matches O'Brien
// or nothing. A missing, empty or non-list tmrtname sets no filter and returns the four trips of
// farm 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mixers,
    ::testing::Values(MixerCase{"twoNames", R"({"pastureid":"1","tmrtname":["TMR1","TMR2"]})", {2, 1}},
                      MixerCase{"quoteBoundUnchanged", R"({"pastureid":"1","tmrtname":["O'Brien"]})", {4}},
                      MixerCase{"quoteCannotWiden", R"({"pastureid":"1","tmrtname":["x' OR '1'='1"]})", {}},
                      MixerCase{"missing", R"({"pastureid":"1"})", {4, 3, 2, 1}},
                      MixerCase{"empty", R"({"pastureid":"1","tmrtname":[]})", {4, 3, 2, 1}},
                      MixerCase{"notAList", R"({"pastureid":"1","tmrtname":"TMR1"})", {4, 3, 2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reports, ProcessAnalysisUserAndFailures) {
    // Here too the session's user replaces the jwt_username sent in the body.
    json page = Data("/authdata/processAnalysist", R"({"name":"getProcessUser","parammaps":{"jwt_username":"eve"}})");
    EXPECT_EQ(page["list"].dump(), R"([{"id":1,"who":"ann"}])");

    // A missing statement is a failure here, while the summary answers null for one.
    json missing = Envelope("/authdata/processAnalysist", R"({"name":"noSuchStatement","parammaps":{}})");
    EXPECT_EQ(missing["msg"], "fail");
    json semicolon = Envelope("/authdata/processAnalysist", R"({"name":"getProcessSemicolon"})");
    EXPECT_EQ(semicolon["msg"], "fail");
    // A statement containing a semicolon is refused with this text, even when it merely ends with
    // one.
    EXPECT_EQ(semicolon["data"], "can not have ;");
    EXPECT_NE(Log().find("tx.Begin 事务启动失败__error:"), std::string::npos);
}

}  // namespace
