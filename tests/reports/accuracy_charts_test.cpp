// The seven loading-accuracy charts on the real server over a fixture farm:
// plans of the counted types and of excluded ones, another farm, a plan out
// of the range.
#include <cmath>
#include <string>

#include "charts_fixture.hpp"

namespace {

using chartstest::Json;
using chartstest::Num;

// Farm 1, May 2024 (the 1st is a Wednesday). Plans: 1 (05-01, TMR1, Trip1,
// shift 1), 2 (05-01, TMR2, Trip2, shift 2, no actual total), 3 (05-02, TMR1,
// Trip2), 4 (05-13, TMR1, Trip1, no totals); 5 and 6 of types 3 and 4, 7 of
// farm 2, 8 in June: none of these counts.
const char* kPlans =
    "INSERT INTO downloadedplan (id, pastureid, mydate, projname, templetname, times, lweight, iweight, lpplantype)"
    " VALUES (1, 1, '2024-05-01', 'Trip1', 'TMR1', 1, 1000, 1100, 0),"
    " (2, 1, '2024-05-01', 'Trip2', 'TMR2', 2, 500, NULL, 1),"
    " (3, 1, '2024-05-02', 'Trip2', 'TMR1', 1, 400, 500, 2),"
    " (4, 1, '2024-05-13', 'Trip1', 'TMR1', 1, 0, NULL, 5),"
    " (5, 1, '2024-05-02', 'Trip1', 'TMR1', 1, 9000, 9000, 3),"
    " (6, 1, '2024-05-02', 'Trip1', 'TMR1', 1, 9000, 9000, 4),"
    " (7, 2, '2024-05-01', 'Trip1', 'TMR1', 1, 9000, 9000, 0),"
    " (8, 1, '2024-06-01', 'Trip1', 'TMR1', 1, 9000, 9000, 0);"
    // Executions: e3 deviates by exactly 3 times its plan, e4 and e19 by more
    // (with 30 kg reached), e5 by 4 times below 30 kg, e6 is planned at 0.
    "INSERT INTO downloadplandtl1_exec (id, pid, pastureid, type, fname, lweight, actualweightminus, feedallowratio,"
    " buttontype) VALUES (1, 1, 1, 0, 'corn', 100, 103, 3, 1), (2, 1, 1, 0, 'hay', 100, 103.5, 3, 1),"
    " (3, 1, 1, 0, 'soy', 50, 200, 3, 2), (4, 1, 1, 0, 'salt', 10, 45, 1, 3), (5, 1, 1, 0, 'mix', 5, 25, 0, 1),"
    " (6, 1, 1, 0, 'zero', 0, 50, 0, 1), (7, 1, 1, 1, 'typ1', 1000, 0, 0, 1),"
    " (8, 2, 1, 0, 'corn', 100, 100, 0, 1), (9, 2, 1, 0, 'hay', 100, 101, 1, 2),"
    " (10, 2, 1, 0, 'soy', 100, 380, 5, 2), (11, 2, 1, 0, 'salt', 100, 99, 2, 0),"
    " (12, 3, 1, 0, 'corn', 500, 400, 0, 1), (19, 3, 1, 0, 'urea', 50, 201, 0, 2),"
    " (13, 4, 1, 0, 'corn', 100, NULL, 1, 1),"
    " (14, 5, 1, 0, 'corn', 100, 900, 0, 1), (15, 6, 1, 0, 'corn', 100, 900, 0, 2),"
    " (16, 7, 2, 0, 'corn', 100, 900, 0, 1), (17, 8, 1, 0, 'corn', 100, 900, 0, 1),"
    " (18, 1, 2, 0, 'corn', 100, 900, 0, 1);"
    // Loading lines: plan 1 has 3 of type 0, one correct (l2 loaded nothing
    // within its allowance); plan 3 one correct line.
    "INSERT INTO downloadplandtl1 (id, pid, pastureid, type, lweight, actualweightminus, feedallowratio) VALUES"
    " (1, 1, 1, 0, 100, 103, 3), (2, 1, 1, 0, 20, 0, 25), (3, 1, 1, 0, 100, 150, 10), (4, 1, 1, 1, 5, 5, 5),"
    " (5, 3, 1, 0, 50, 50, 0), (6, 5, 1, 0, 50, 50, 0), (7, 7, 2, 0, 50, 50, 0);"
    // Milk records: P1 (9) changes class on 05-10; P2 (10) has only a later
    // record; P3 (11) a record without class; farm 2's P1 another class.
    "INSERT INTO barmilk (pastureid, barid, productdate, product, cowsum, bigcowclass, cowclass) VALUES"
    " (1, 9, '2024-04-01', 30, 10, '泌乳牛', 'A-class'), (1, 9, '2024-05-10', 30, 10, '泌乳牛', 'B-class'),"
    " (1, 10, '2024-06-01', 30, 10, '泌乳牛', 'C-class'), (1, 11, '2024-04-20', 30, 10, '泌乳牛', NULL),"
    " (2, 9, '2024-04-01', 30, 10, '泌乳牛', 'X-class');"
    "INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, intime, lweight, actualweightminus)"
    " VALUES (1, 1, 0, 9, 'P1', '2024-05-01', '2024-05-01 06:05:00', 500, 400),"
    " (1, 1, 0, 10, 'P2', '2024-05-01', '2024-05-01 06:30:00', 300, 250),"
    " (1, 1, 1, 9, 'P1', '2024-05-01', '2024-05-01 05:00:00', 999, 1),"
    " (2, 1, 0, 9, 'P1', '2024-05-01', '2024-05-01 14:07:00', 400, 500),"
    " (3, 1, 0, 11, 'P3', '2024-05-02', '2024-05-02 07:00:00', 100, 100),"
    " (4, 1, 0, 9, 'P1', '2024-05-13', NULL, 200, 150),"
    " (5, 1, 0, 9, 'P1', '2024-05-02', '2024-05-02 04:00:00', 1000, 1),"
    " (7, 2, 0, 9, 'P1', '2024-05-01', '2024-05-01 04:00:00', 1, 1)";

class Charts : public chartstest::Server {
protected:
    static void SetUpTestSuite() {
        chartstest::Server::SetUpTestSuite();
        Exec(kPlans);
    }
};

// One figure of every row of a chart, as numbers (NaN where absent).
std::vector<double> Figures(const Json& data, const char* key) {
    std::vector<double> out;
    for (const auto& row : data["data"]) out.push_back(row.contains(key) ? Num(row[key]) : std::nan(""));
    return out;
}

void ExpectFigures(const Json& data, const char* key, const std::vector<double>& want) {
    std::vector<double> got = Figures(data, key);
    ASSERT_EQ(got.size(), want.size()) << key << " " << data["data"];
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
            EXPECT_TRUE(std::isnan(got[i])) << key << " row " << i << " " << data["data"];
        } else {
            EXPECT_NEAR(got[i], want[i], 1e-9) << key << " row " << i << " " << data["data"];
        }
    }
}

const double kNone = std::nan("");

TEST_F(Charts, FormulaByDay) {
    Json d = Chart("/chart/accuracyAllFT", Body("\"0\""));
    EXPECT_EQ(d["list"].dump(),
              R"({"data1":["TMR1","TMR2"],"data2":["2024-05-01","2024-05-02","2024-05-13"],)"
              R"("data3":[{"data":[50.33,91.51,null]},{"data":[58.82,"",""]}]})");
    ExpectFigures(d, "理论量", {265, 550, 100, 400});
    ExpectFigures(d, "实际量", {526.5, 601, 0, 680});
    ExpectFigures(d, "准确率", {50.33, 91.51, kNone, 58.82});
    ExpectFigures(d, "添加饲料次数", {6, 2, 1, 4});
    ExpectFigures(d, "添加正确数", {1, 0, 0, 3});
    ExpectFigures(d, "正确率", {0.1667, 0, 0, 0.75});
}

TEST_F(Charts, FormulaByMonth) {
    // The month by a JSON number status of another value, the farm as a number.
    Json d = Chart("/chart/accuracyAllFT", Body("2", "2024-05-01", "2024-05-31", "1"));
    EXPECT_EQ(d["list"]["data2"].dump(), R"(["2024-05"])");
    ExpectFigures(d, "理论量", {915, 400});
    ExpectFigures(d, "实际量", {1127.5, 680});
    ExpectFigures(d, "准确率", {81.15, 58.82});
    ExpectFigures(d, "正确率", {0.1111, 0.75});
}

TEST_F(Charts, CowClassAtTheLinesOwnDate) {
    Json d = Chart("/chart/accuracyAllNQ", Body("0"));
    EXPECT_EQ(d["list"].dump(),
              R"({"data1":["A-class","B-class","无类别"],"data2":["2024-05-01","2024-05-02","2024-05-13"],)"
              R"("data3":[{"data":[100,"",""]},{"data":["","",75]},{"data":[83.33,100,""]}]})");
    ExpectFigures(d, "理论量", {900, 200, 300, 100});
    ExpectFigures(d, "实际量", {900, 150, 250, 100});
    d = Chart("/chart/accuracyAllNQ", Body("\"\""));
    EXPECT_EQ(d["list"].dump(), R"({"data1":["A-class","B-class","无类别"],"data2":["2024-05"],)"
                                R"("data3":[{"data":[100]},{"data":[75]},{"data":[87.5]}]})");
}

TEST_F(Charts, TripName) {
    Json d = Chart("/chart/accuracyAllCC", Body("\"0\""));
    EXPECT_EQ(d["list"].dump(),
              R"({"data1":["Trip1","Trip2"],"data2":["2024-05-01","2024-05-02","2024-05-13"],)"
              R"("data3":[{"data":[50.33,"",null]},{"data":[58.82,91.51,""]}]})");
    // No actual weight at all: no 实际量 in that row.
    EXPECT_FALSE(d["data"][1].contains("实际量")) << d["data"][1];
    d = Chart("/chart/accuracyAllCC", Body("\"x\""));
    ExpectFigures(d, "准确率", {69.33, 74.16});
    ExpectFigures(d, "实际量", {526.5, 1281});
}

TEST_F(Charts, PenAndShiftDeliveryTime) {
    Json d = Chart("/chart/accuracyAllLS", Body("\"0\""));
    EXPECT_EQ(d["list"].dump(),
              R"({"data1":["P1-1班","P1-2班","P2-1班","P3-1班"],"data2":["2024-05-01","2024-05-02","2024-05-13"],)"
              R"("data3":[{"data":["06.05","",""]},{"data":["14.07","",""]},{"data":["06.30","",""]},)"
              R"({"data":["","07.00",""]}]})");
    EXPECT_EQ(d["data"][0]["fname"], "P1");
    d = Chart("/chart/accuracyAllLS", Body("\"m\""));
    EXPECT_EQ(d["list"]["data3"].dump(),
              R"([{"data":["06.05"]},{"data":["14.07"]},{"data":["06.30"]},{"data":["07.00"]}])");
}

TEST_F(Charts, PlanAccuracyAndCancelledWeight) {
    Json d = Chart("/chart/accuracyAllJH", Body("\"0\""));
    EXPECT_EQ(d["list"]["data1"].dump(), R"(["2024-05-01","2024-05-02","2024-05-13"])");
    // Cancelled here: ratio 3 or more (soy at exactly 3, salt, urea).
    ExpectFigures(d, "计划取消重量", {245, 201, 0});
    ExpectFigures(d, "field1", {73.33, 80, 0});
    ExpectFigures(d, "field2", {33.33, 100, 0});
    ExpectFigures(d, "field3", {57, 74.75, kNone});
    ExpectFigures(d, "计划数", {3, 1, 0});
    ExpectFigures(d, "正确数", {1, 1, kNone});
    EXPECT_EQ(d["list"]["data5"].dump(), "[null,null,null]");
    d = Chart("/chart/accuracyAllJH", Body("\"3\""));
    ExpectFigures(d, "field1", {84.21});
    ExpectFigures(d, "field2", {50});
    ExpectFigures(d, "field3", {60.74});
}

TEST_F(Charts, AutomaticAndManual) {
    Json d = Chart("/chart/accuracyAllHL", Body("\"0\""));
    ExpectFigures(d, "field1", {5, 1, 1});
    ExpectFigures(d, "field2", {4, 1, 0});
    ExpectFigures(d, "实际自动", {381.5, 400, 0});
    ExpectFigures(d, "理论自动", {305, 500, 100});
    ExpectFigures(d, "实际手动", {726, 201, kNone});
    ExpectFigures(d, "理论手动", {260, 50, kNone});
    ExpectFigures(d, "field3", {79.95, 80, 0});
    ExpectFigures(d, "field4", {35.81, 24.88, 0});
    d = Chart("/chart/accuracyAllHL", Body("\"\""));
    ExpectFigures(d, "field1", {7});
    ExpectFigures(d, "field3", {86.35});
    ExpectFigures(d, "field4", {33.44});
}

TEST_F(Charts, CancelledAboveThreeOnly) {
    Json d = Chart("/chart/accuracyAllQX", Body("\"0\""));
    EXPECT_EQ(d["list"].dump(), R"({"data1":["2024-05-01","2024-05-02","2024-05-13"],"data2":[1,1,0],)"
                                R"("data3":[null,null,null],"data4":[null,null,null],"data5":[null,null,null]})");
    EXPECT_EQ(d["data"][0]["名称"], "salt");
    EXPECT_FALSE(d["data"][2].contains("名称"));
    d = Chart("/chart/accuracyAllQX", Body("\"1\"", "2024-05-01", "2024-05-31"));
    // Week 1 is Wednesday to Sunday; the 13th (a Monday) opens week 3.
    EXPECT_EQ(d["list"]["data1"].dump(), "[1,3]");
    EXPECT_EQ(d["list"]["data2"].dump(), "[2,0]");
}

TEST_F(Charts, WeekKeyIsAWholeNumber) {
    // From a Monday, the 13th is the first day of week 2.
    Json d = Chart("/chart/accuracyAllFT", Body("1", "2024-05-06", "2024-05-31"));
    EXPECT_EQ(d["data"][0]["日期"], 2);
    EXPECT_EQ(d["list"]["data2"].dump(), "[]");
    // From a Sunday, that Sunday alone is week 1: the 1st and 2nd are week 2, the 13th week 4.
    d = Chart("/chart/accuracyAllFT", Body("1", "2024-04-28", "2024-05-31"));
    EXPECT_EQ(d["list"]["data3"].dump(), R"([{"data":[72.28,null]},{"data":[58.82]}])");
    EXPECT_EQ(d["data"][0]["日期"], 2);
    EXPECT_EQ(d["data"][1]["日期"], 4);
    EXPECT_EQ(d["data"][2]["日期"], 2);
    // A date with a time of day: blocks of seven days from it.
    d = Chart("/chart/accuracyAllQX", Body("1", "2024-05-02 00:00:00", "2024-05-31"));
    EXPECT_EQ(d["list"]["data1"].dump(), "[1,2]");
}

TEST_F(Charts, NothingInTheRangeIsAnEmptyChart) {
    Json d = Chart("/chart/accuracyAllFT", Body("\"0\"", "2023-01-01", "2023-01-31"));
    EXPECT_EQ(d["list"].dump(), R"({"data1":[],"data2":[],"data3":[{}]})");
    EXPECT_EQ(d["data"].dump(), "[]");
    d = Chart("/chart/accuracyAllJH", R"({"name":"x"})");
    EXPECT_EQ(d["list"].dump(), R"({"data1":[],"data2":[],"data3":[],"data4":[],"data5":[]})");
    d = Chart("/chart/accuracyAllHL", "not json");
    EXPECT_EQ(d["data"].dump(), "[]");
}

TEST_F(Charts, FailingStatementIsOneServerError) {
    Exec("RENAME TABLE barmilk TO barmilk_away");
    auto r = Post("/chart/accuracyAllNQ", R"({"name":"nqchart","parammaps":{"status":"0"}})");
    Exec("RENAME TABLE barmilk_away TO barmilk");
    EXPECT_EQ(r.status, 500);
    Json env = Json::parse(r.body);
    EXPECT_EQ(env["code"], 500);
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"]["Number"], 1146) << r.body;
    EXPECT_EQ(env["data"]["Message"], "Table '" + Db().name() + ".barmilk' doesn't exist") << r.body;
    // The connection goes on with the next request: nothing more was written on it.
    Json d = Chart("/chart/accuracyAllQX", Body("\"0\""));
    EXPECT_EQ(d["data"].size(), 3u);
    std::string err = Stderr();
    std::string line = "nqchart : Error 1146: Table '" + Db().name() + ".barmilk' doesn't exist";
    size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
}

}  // namespace
