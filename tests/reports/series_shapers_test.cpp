// The series shapers on hand-made rows: each case its rows and the list it gives.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/json_writer.hpp"
#include "reports/chart_frame.hpp"
#include "reports/series_shapers.hpp"
#include "rows.hpp"
#include "support/json.hpp"

namespace {

using reportstest::Rows;
using reports::Shaper;

// Runs the series shapers on small hand-built row sets and compares the JSON text of what they
// return, so types, number format and key order count as well as values. Most shapers take only
// rows and share one test body, which calls the function held in the case. The scale curve also
// takes a weight text, so it has its own case type over fixed rows. The last test puts a shaped
// list into the whole report answer.
struct ShapeCase {
    ShapeCase(const char* n, Shaper s, db::RowSet r, const char* l)
        : name(n), shaper(std::move(s)), rows(std::move(r)), list(l) {}
    // Needed because the framework copies cases while a row set can only be moved; CopyOf rebuilds
    // the rows cell by cell. A new member must be added here too, or copies lose it.
    ShapeCase(const ShapeCase& c) : name(c.name), shaper(c.shaper), rows(reportstest::CopyOf(c.rows)), list(c.list) {}

    const char* name;
    Shaper shaper;
    db::RowSet rows;
    const char* list;
};

// Without it the framework would print a case as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// One fixture for the three tables below, Accuracy, Columns and Process; their prefixes keep the
// test names apart.
class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, List) {
    const ShapeCase& c = GetParam();
    // Compares exact text: 1 and "1" differ, and so do null and the empty string.
    EXPECT_EQ(core::json::Write(c.shaper(c.rows)), c.list);
}

// The cells of each row below are matched to these names by position.
const std::vector<std::string> kSeries = {"名称", "日期", "准确率"};

// data2 is the sorted list of periods that occur, and each series is laid out along it with ""
// where it has no row. In "days", A has the 1st and the 3rd, B the 2nd, so A reads 90, "", 95. A
// null value at a known period stays null. In the last case the row without a period adds nothing
// to the axis, but its 4 is still put at the end of the series. A name that recurs later adds a
// series to data3 but no second name to data1.
INSTANTIATE_TEST_SUITE_P(
    Accuracy, Shapes,
    ::testing::Values(
        ShapeCase{"days", reports::getAccuracy,
                  Rows(kSeries, {{"A", "2024-05-01", 90}, {"A", "2024-05-03", 95}, {"B", "2024-05-02", 80}}),
                  R"({"data1":["A","B"],"data2":["2024-05-01","2024-05-02","2024-05-03"],)"
                  R"("data3":[{"data":[90,"",95]},{"data":["",80,""]}]})"},
        ShapeCase{"months", reports::getAccuracy,
                  Rows(kSeries, {{"A", "2024-05", 1.5}, {"A", "2024-07", 2}, {"B", "2024-06", 3}}),
                  R"({"data1":["A","B"],"data2":["2024-05","2024-06","2024-07"],)"
                  R"("data3":[{"data":[1.5,"",2]},{"data":["",3,""]}]})"},
        ShapeCase{"a day no series has is no blank", reports::getAccuracy,
                  Rows(kSeries, {{"A", "2024-05-01", 1}, {"A", "2024-05-04", 2}, {"B", "2024-05-02", 3}}),
                  R"({"data1":["A","B"],"data2":["2024-05-01","2024-05-02","2024-05-04"],)"
                  R"("data3":[{"data":[1,"",2]},{"data":["",3,""]}]})"},
        ShapeCase{"only the last period missing", reports::getAccuracy,
                  Rows(kSeries, {{"A", "2024-05-01", 1}, {"A", "2024-05-02", 2}, {"B", "2024-05-01", 3}}),
                  R"({"data1":["A","B"],"data2":["2024-05-01","2024-05-02"],)"
                  R"("data3":[{"data":[1,2]},{"data":[3,""]}]})"},
        ShapeCase{"number periods form no axis", reports::getAccuracy,
                  Rows(kSeries, {{"A", 1, 10}, {"A", 2, 20}, {"B", 1, 30}}),
                  R"({"data1":["A","B"],"data2":[],"data3":[{"data":[10,20]},{"data":[30]}]})"},
        ShapeCase{"no rows", reports::getAccuracy, Rows(kSeries, {}),
                  R"({"data1":[],"data2":[],"data3":[{}]})"},
        ShapeCase{"a name that recurs starts a further series", reports::getAccuracy,
                  Rows(kSeries, {{"A", "2024-05-01", 1}, {"B", "2024-05-01", 2}, {"A", "2024-05-02", 3}}),
                  R"({"data1":["A","B"],"data2":["2024-05-01","2024-05-02"],)"
                  R"("data3":[{"data":[1,""]},{"data":[2,""]},{"data":["",3]}]})"},
        ShapeCase{"names equal by type and value", reports::getAccuracy,
                  Rows(kSeries, {{1, "2024-05-01", 5}, {"1", "2024-05-01", 6}, {"1", "2024-05-02", 7}}),
                  R"({"data1":[1,"1"],"data2":["2024-05-01","2024-05-02"],)"
                  R"("data3":[{"data":[5,""]},{"data":[6,7]}]})"},
        ShapeCase{"missing name, period and value", reports::getAccuracy,
                  Rows(kSeries, {{nullptr, "2024-05-02", nullptr}, {nullptr, nullptr, 4}, {"B", "2024-05-01", 2}}),
                  R"({"data1":[null,"B"],"data2":["2024-05-01","2024-05-02"],)"
                  R"("data3":[{"data":["",null,4]},{"data":[2,""]}]})"}));

// The period goes to data1 and field1 to field4 go to data2 to data5.
const std::vector<std::string> kPeriods = {"日期", "field1", "field2", "field3", "field4"};

// Columns are found by name, not by place: the v6 case has its date last, and "x" shows up nowhere
// because data1 is taken from the farm column. A missing column gives one null per row, so the
// lists stay equally long; only a result without rows gives empty lists.
INSTANTIATE_TEST_SUITE_P(
    Columns, Shapes,
    ::testing::Values(
        ShapeCase{"v2 rows", reports::getAccuracyV2,
                  Rows(kPeriods, {{"2024-05", 1, 2.5, "3.00", 4}, {"2024-06", 5, 6, nullptr, 8}}),
                  R"({"data1":["2024-05","2024-06"],"data2":[1,5],"data3":[2.5,6],"data4":["3.00",null],)"
                  R"("data5":[4,8]})"},
        ShapeCase{"v2 no field4 column", reports::getAccuracyV2,
                  Rows({"日期", "field1"}, {{3, 90}}),
                  R"({"data1":[3],"data2":[90],"data3":[null],"data4":[null],"data5":[null]})"},
        ShapeCase{"v2 no rows", reports::getAccuracyV2, Rows(kPeriods, {}),
                  R"({"data1":[],"data2":[],"data3":[],"data4":[],"data5":[]})"},
        ShapeCase{"v6 by farm", reports::getAccuracyV6,
                  Rows({"牧场", "field1", "field2", "field3", "field4", "日期"}, {{"F1", 1, 2, 3, 4, "x"}}),
                  R"({"data1":["F1"],"data2":[1],"data3":[2],"data4":[3],"data5":[4]})"}));

const std::vector<std::string> kProcess = {"id",       "mtime",  "lweight",          "weight",
                                           "startstime", "intime", "lastactualweight", "actualweight"};

// data1 to data3 take every row, data4 and data5 only the first row of each id. Id 7 stands in
// rows 1, 2 and 4, yet gives the single pair s7, 100; its return after id 8 starts no new pair.
// Without an id column all rows count as one id, so only s1 is kept.
INSTANTIATE_TEST_SUITE_P(
    Process, Shapes,
    ::testing::Values(
        ShapeCase{"v3 one pair per line", reports::getAccuracyV3,
                  Rows(kProcess, {{7, "t1", 10, 1, "s7", "i7", 100, 11},
                                  {7, "t2", 20, 2, "x", "x", 0, 0},
                                  {8, "t3", 30, 3, "s8", "i8", 200, 22},
                                  {7, "t4", 40, 4, "x", "x", 0, 0},
                                  {8, "t5", 50, 5, "x", "x", 0, 0}}),
                  R"({"data1":["t1","t2","t3","t4","t5"],"data2":[10,20,30,40,50],"data3":[1,2,3,4,5],)"
                  R"("data4":[["s7",100],["s8",200]],"data5":[["i7",11],["i8",22]]})"},
        ShapeCase{"v3 rows without id are one line", reports::getAccuracyV3,
                  Rows({"mtime", "startstime"}, {{"t1", "s1"}, {"t2", "s2"}}),
                  R"({"data1":["t1","t2"],"data2":[null,null],"data3":[null,null],)"
                  R"("data4":[["s1",null]],"data5":[[null,null]]})"},
        ShapeCase{"v3 no rows", reports::getAccuracyV3, Rows(kProcess, {}),
                  R"({"data1":[],"data2":[],"data3":[],"data4":[],"data5":[]})"}));

// The scale curve: the weight text and the report rows.
struct CurveCase {
    const char* name;
    // A null value here stands for no weight at all and is passed on as a null pointer.
    db::Value weightjson;
    const char* list;
};

void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class Curve : public ::testing::TestWithParam<CurveCase> {};

TEST_P(Curve, List) {
    const CurveCase& c = GetParam();
    // The same two rows for every case, so data2 and data5 never change and only the weight text
    // decides WTime and realWandT.
    db::RowSet rows = Rows({"timedate", "lweight", "intime", "actualweight", "allname", "fname"},
                           {{"d1", 10, "i1", 9, "M1", "corn"}, {"d2", 20, "i2", 19, "M1", "hay"}});
    const db::Value* w = c.weightjson.IsNull() ? nullptr : &c.weightjson;
    EXPECT_EQ(core::json::Write(reports::GetprocessAnalysisTB(w, rows)), c.list);
}

// Text that cannot be used empties WTime and realWandT but leaves the lists made from the rows. In
// a proper array each element gives one entry even when it is no object: the three elements of the
// second case give three, with "" for a member that is missing or no string. The 600 nested
// brackets give none, although the outermost value is an array.
INSTANTIATE_TEST_SUITE_P(
    Scale, Curve,
    ::testing::Values(
        CurveCase{"two readings", R"([{"mt":"08:00","w":"100"},{"mt":"08:01","w":"250"}])",
                  R"({"WTime":["08:00","08:01"],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],)"
                  R"("realWandT":[["08:00","100"],["08:01","250"]]})"},
        CurveCase{"members that are no strings read empty", R"([{"mt":5},{"w":"7"},3])",
                  R"({"WTime":["","",""],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],)"
                  R"("realWandT":[["",""],["","7"],["",""]]})"},
        CurveCase{"no JSON", "not json",
                  R"({"WTime":[],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],"realWandT":[]})"},
        CurveCase{"an object, not an array", R"({"mt":"1"})",
                  R"({"WTime":[],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],"realWandT":[]})"},
        CurveCase{"nested too deep to walk", std::string(600, '[') + std::string(600, ']'),
                  R"({"WTime":[],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],"realWandT":[]})"},
        CurveCase{"not a text", 42,
                  R"({"WTime":[],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],"realWandT":[]})"},
        CurveCase{"absent", nullptr,
                  R"({"WTime":[],"data2":[["d1",10],["d2",20]],)"
                  R"("data5":[["i1",9,"M1","corn"],["i2",19,"M1","hay"]],"realWandT":[]})"}));

// The same null is treated in two ways: the row object under "data" leaves the key out, so the
// second row has only its date, while the list keeps a null to stay in step with data1. Fields the
// rows lack become nulls in the list and do not appear under "data".
TEST(ReportMap, RowsBesideTheList) {
    db::RowSet rows = Rows({"日期", "field1"}, {{"2024-05", 1}, {"2024-06", nullptr}});
    EXPECT_EQ(reports::ReportMap(reports::getAccuracyV2(rows), rows),
              R"({"code":0,"data":[{"field1":1,"日期":"2024-05"},{"日期":"2024-06"}],)"
              R"("list":{"data1":["2024-05","2024-06"],"data2":[1,null],"data3":[null,null],)"
              R"("data4":[null,null],"data5":[null,null]},"message":"ok"})");
}

}  // namespace
