// The five feeding-efficiency charts on the real server over one fixture farm
// on 2024-06-03 (D1) and 2024-06-04 (D2). Month groupings are asked for D1
// alone, so that each group spans one date.
#include <string>

#include "charts_fixture.hpp"

namespace {

using chartstest::Json;
using chartstest::Num;

// Pens: PA (21) lactating, dry matter 0.5; PB (22) two current lactating
// records, two dry-matter rows of one day (0.4, 0.6); PC (23) not lactating;
// PD (24) lactating without dry matter; PE (26) lactating, formula F2; PX (25)
// no milk record and no daily demand row. Formulas F1 (201) and F2 (202).
// Plans on D1: 101 (F1, type 0), 102 (F1, type 1, PA fed a second time), 103
// (F2, type 2), 104 (F1, type 3: mixed quantity only); on D2: 105 (F1); 106
// is farm 2's.
const char* kFarm =
    "INSERT INTO barmilk (pastureid, barid, productdate, product, cowsum, bigcowclass, cowclass) VALUES"
    " (1, 21, '2024-05-01', 99, 99, '泌乳牛', 'a'), (1, 21, '2024-06-01', 30, 10, '泌乳牛', 'a'),"
    " (1, 22, '2024-06-01', 20, 10, '泌乳牛', 'b'), (1, 22, '2024-06-01', 25, 4, '泌乳牛', 'b'),"
    " (1, 23, '2024-06-01', 5, 10, '干奶牛', 'c'), (1, 24, '2024-06-01', 10, 4, '泌乳牛', 'd'),"
    " (1, 26, '2024-06-01', 10, 5, '泌乳牛', 'e'), (2, 21, '2024-06-01', 1000, 1000, '泌乳牛', 'z');"
    "INSERT INTO ftdry (pastureid, barid, times, operatetime, actweight) VALUES"
    " (1, 21, 1, '2024-05-01', 0.9), (1, 21, 1, '2024-06-02', 0.5), (1, 22, 1, '2024-06-03', 0.4),"
    " (1, 22, 2, '2024-06-03', 0.6), (1, 23, 1, '2024-06-01', 0.5), (1, 26, 1, '2024-06-03', 0.25),"
    " (1, 21, 1, '2024-06-05', 0.1);"
    "INSERT INTO downloadedplan (id, pastureid, mydate, projname, tempid, templetname, tversion, intime, lpplantype)"
    " VALUES (101, 1, '2024-06-03', 'T1', 201, 'F1', 1, '2024-06-03 06:00:00', 0),"
    " (102, 1, '2024-06-03', 'T2', 201, 'F1', 1, '2024-06-03 07:00:00', 1),"
    " (103, 1, '2024-06-03', 'T3', 202, 'F2', 1, '2024-06-03 08:00:00', 2),"
    " (104, 1, '2024-06-03', 'T4', 201, 'F1', 1, '2024-06-03 09:00:00', 3),"
    " (105, 1, '2024-06-04', 'T1', 201, 'F1', 1, '2024-06-04 06:00:00', 0),"
    " (106, 2, '2024-06-03', 'T1', 201, 'F1', 1, '2024-06-03 06:00:00', 0);"
    "INSERT INTO downloadplandtl2 (id, pid, pastureid, type, fbarid, fname, date, lweight, actualweightminus,"
    " cowclassid) VALUES (1, 101, 1, 0, 21, 'PA', '2024-06-03', 100, 100, 1),"
    " (2, 101, 1, 0, 22, 'PB', '2024-06-03', 200, 200, 1), (3, 101, 1, 0, 23, 'PC', '2024-06-03', 100, 100, 1),"
    " (4, 101, 1, 0, 24, 'PD', '2024-06-03', 50, 50, NULL), (5, 102, 1, 0, 21, 'PA', '2024-06-03', 100, 100, 1),"
    " (6, 103, 1, 0, 26, 'PE', '2024-06-03', 80, 80, 1), (7, 103, 1, 0, 25, 'PX', '2024-06-03', 10, 10, 1),"
    " (8, 104, 1, 0, 21, 'PA', '2024-06-03', 999, 999, 1), (9, 105, 1, 0, 21, 'PA', '2024-06-04', 100, 90, 1),"
    " (10, 106, 2, 0, 21, 'PA', '2024-06-03', 1000, 1000, 1), (11, 101, 1, 1, 21, 'PA', '2024-06-03', 7, 7, 1);"
    "INSERT INTO downloadplandtl1_exec (id, pid, pastureid, date, type, lweight, actualweightminus, intime) VALUES"
    " (1, 101, 1, '2024-06-03', 0, 400, 400, '2024-06-03 06:30:00'),"
    " (2, 101, 1, '2024-06-03', 0, 50, 50, '2024-06-03 06:45:00'),"
    " (3, 101, 1, '2024-06-03', 1, 7, 7, '2024-06-03 06:50:00'),"
    " (4, 102, 1, '2024-06-03', 0, 100, 100, '2024-06-03 07:10:00'),"
    " (5, 103, 1, '2024-06-03', 0, 90, 90, '2024-06-03 08:20:00'),"
    " (6, 104, 1, '2024-06-03', 0, 40, 40, '2024-06-03 09:30:00'),"
    " (7, 105, 1, '2024-06-04', 0, 90, 90, '2024-06-04 05:50:00'),"
    " (8, 106, 2, '2024-06-03', 0, 1000, 1000, '2024-06-03 07:00:00');"
    "INSERT INTO feedpdate (id, pastureid, date, barid, barname, ftid, ftname, ccount) VALUES"
    " (1, 1, '2024-06-03', 21, 'PA', 201, 'F1', 10), (2, 1, '2024-06-03', 22, 'PB', 201, 'F1', 8),"
    " (3, 1, '2024-06-03', 23, 'PC', 201, 'F1', 6), (4, 1, '2024-06-03', 24, 'PD', 201, 'F1', 4),"
    " (5, 1, '2024-06-03', 26, 'PE', 202, 'F2', 5), (6, 1, '2024-06-04', 21, 'PA', 201, 'F1', 10),"
    " (7, 2, '2024-06-03', 21, 'PA', 201, 'F1', 100);"
    "INSERT INTO barfeedremain (pastureid, barid, remaindate, remain) VALUES (1, 21, '2024-06-03', 5),"
    " (1, 21, '2024-06-03', 5), (1, 23, '2024-06-03', 20), (1, 26, '2024-06-03', 4), (1, 21, '2024-06-04', 9),"
    " (2, 22, '2024-06-03', 100);"
    // F1 version 1 on D1: corn 6, hay 3 and the premix 401 at 1; the premix's
    // highest version (2) of that day prices it at 60, its version 1 at 100.
    "INSERT INTO feed (id, pastureid, fname, uprice) VALUES (301, 1, 'corn', 2), (302, 1, 'hay', 1),"
    " (303, 1, 'mineral', 100), (304, 1, 'salt', 20);"
    "INSERT INTO ftdetaildate (pastureid, date, ftid, version, fid, fweight, preftid) VALUES"
    " (1, '2024-06-03', 201, 1, 301, 6, 0), (1, '2024-06-03', 201, 1, 302, 3, 0),"
    " (1, '2024-06-03', 201, 1, 0, 1, 401), (1, '2024-06-03', 201, 2, 301, 10, 0),"
    " (1, '2024-06-03', 401, 1, 303, 1, 0), (1, '2024-06-03', 401, 2, 303, 1, 0),"
    " (1, '2024-06-03', 401, 2, 304, 1, 0), (1, '2024-06-03', 202, 1, 302, 1, 0),"
    " (1, '2024-06-04', 201, 1, 301, 1, 0)";

class Efficiency : public chartstest::Server {
protected:
    static void SetUpTestSuite() {
        chartstest::Server::SetUpTestSuite();
        Exec(kFarm);
    }
    Json Day(const std::string& chart) { return Chart(chart, Body("\"0\"", "2024-06-01", "2024-06-30")); }
    Json MonthOfD1(const std::string& chart) { return Chart(chart, Body("\"2\"", "2024-06-03", "2024-06-03")); }
};

TEST_F(Efficiency, DryMatterAndMilkOfLactatingPens) {
    // D1: PA 2 x 100 x 0.5, PB 200 x 0.5 once per record, PE 80 x 0.25; PD has
    // no dry matter, PC is not lactating, PX has no record. Milk: PA, PB's two
    // records, PD, PE (PA once although fed twice).
    Json d = Day("/chart/feedEffMR");
    EXPECT_EQ(d["list"].dump(), R"({"data1":["2024-06-03","2024-06-04"],"data2":[320,45],"data3":[690,300],)"
                                R"("data4":[null,null],"data5":[null,null]})");
    d = MonthOfD1("/chart/feedEffMR");
    EXPECT_EQ(d["list"]["data1"].dump(), R"(["2024-06"])");
    EXPECT_EQ(d["list"]["data2"].dump(), "[320]");
    EXPECT_EQ(d["list"]["data3"].dump(), "[690]");
}

TEST_F(Efficiency, LeftoverRatePerPen) {
    Json d = Day("/chart/feedEffSL");
    EXPECT_EQ(d["list"].dump(),
              R"({"data1":["PA","PB","PC","PD","PE"],"data2":["2024-06-03","2024-06-04"],)"
              R"("data3":[{"data":[0.05,0.1]},{"data":[0,""]},{"data":[0.2,""]},{"data":[0,""]},)"
              R"({"data":[0.05,""]}]})");
    EXPECT_EQ(Num(d["data"][0]["撒料量"]), 200);
    EXPECT_EQ(Num(d["data"][0]["剩料量"]), 10);
    EXPECT_EQ(Num(d["data"][2]["剩料量"]), 0);
    d = MonthOfD1("/chart/feedEffSL");
    EXPECT_EQ(d["list"]["data3"].dump(),
              R"([{"data":[0.05]},{"data":[0]},{"data":[0.2]},{"data":[0]},{"data":[0.05]}])");
}

TEST_F(Efficiency, MixingTimeOfMainPlans) {
    // D1: plan 101 50 min to its last execution of any type, 102 10 min; 103
    // and 104 are of types 2 and 3. D2: the last execution before the start.
    Json d = Day("/chart/feedEffHL");
    EXPECT_EQ(d["list"]["data1"].dump(), R"(["2024-06-03","2024-06-04"])");
    // Whole seconds sum up as DECIMAL, which the database answers as text.
    EXPECT_EQ(d["list"]["data2"].dump(), R"(["60.00","-10.00"])");
    EXPECT_EQ(MonthOfD1("/chart/feedEffHL")["list"]["data2"].dump(), R"(["60.00"])");
}

TEST_F(Efficiency, FeedConversionPerFormula) {
    // F1 on D1: 690 kg milk x 550 delivered / ((550 - 40 leftover) x 250 dry
    // matter) x 100; F2 on D1: 50 x 80 / ((80 - 4) x 20) x 100; PX's line has no
    // daily demand row and forms F2's row without a period (no head count: 0).
    Json d = Day("/chart/feedEffZH");
    EXPECT_EQ(d["list"].dump(), R"({"data1":["F1","F2"],"data2":["2024-06-03","2024-06-04"],)"
                                R"("data3":[{"data":[297.65,740.74]},{"data":[0,263.16]}]})");
    EXPECT_FALSE(d["data"][2].contains("日期")) << d["data"];
    for (const auto& row : d["data"]) EXPECT_EQ(row.size(), row.contains("日期") ? 3u : 2u) << row;
    d = MonthOfD1("/chart/feedEffZH");
    EXPECT_EQ(d["list"]["data3"].dump(), R"([{"data":[297.65]},{"data":[0,263.16]}])");
}

TEST_F(Efficiency, FeedCostPerKilogramOfMilk) {
    // F1 on D1: mixed 400 + 50 + 100 + 40 (the type 3 plan too) at 7.5 (the
    // premix at its version 2 price 60) over 690 kg of milk; F2: 90 x 1 / 50;
    // F1 on D2: 90 x 2 / 300.
    Json d = Day("/chart/feedEffCBFT");
    EXPECT_EQ(d["list"].dump(), R"({"data1":["F1","F2"],"data2":["2024-06-03","2024-06-04"],)"
                                R"("data3":[{"data":[6.41,0.6]},{"data":[1.8,""]}]})");
    d = MonthOfD1("/chart/feedEffCBFT");
    EXPECT_EQ(d["list"]["data3"].dump(), R"([{"data":[6.41]},{"data":[1.8]}])");
}

TEST_F(Efficiency, WeekGroupingPrintsTheStatement) {
    Json d = Chart("/chart/feedEffSL", Body("\"1\"", "2024-06-03", "2024-06-30"));
    EXPECT_EQ(d["data"][0]["日期"], 1);
    EXPECT_NE(server_->process->Stdout().find("CAST(FLOOR((DATEDIFF(t.day, ?) + 0) / 7 + 1) AS SIGNED)"),
              std::string::npos);
}

}  // namespace
