// The grid shapers on hand-made rows: each case its call and the three parts of
// the report map it gives ("data1", "data2" and "data").
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/json_writer.hpp"
#include "reports/grid_shapers.hpp"
#include "rows.hpp"
#include "support/ordered_json.hpp"

namespace {

using reportstest::Rows;
using Json = nlohmann::ordered_json;

// Calls getAccuracyV4, getAccuracyV5 and getAccuracyV9 on small row sets and compares three parts
// of each report as written JSON text. The helpers below build the input rows and the expected
// column heads, and several cases share them, so a change to MaterialRows touches the expectations
// of both V4 and V5. Heads and table rows are tied together by their props: a head with prop "a4"
// shows the cell "a4" of each table row.
struct GridCase {
    const char* name;
    // Held as a function so that the shaper runs inside the test and not while the cases are being
    // registered.
    std::function<Json()> make;
    // For V4 and V5 this is the table rows and data2 the column heads; for V9 it is the other way
    // round.
    std::string data1;
    std::string data2;
    std::string data;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GridCase. It prints the case name in place of the raw bytes of the parameter.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class Grid : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grid, Report) {
    const GridCase& c = GetParam();
    Json report = c.make();
    // The cases without rows pass here too: an empty row set is still answered with code 0 and
    // "ok".
    EXPECT_EQ(report["code"], 0);
    EXPECT_EQ(report["message"], "ok");
    EXPECT_EQ(core::json::Write(report["list"]["data1"]), c.data1);
    EXPECT_EQ(core::json::Write(report["list"]["data2"]), c.data2);
    EXPECT_EQ(core::json::Write(report["data"]), c.data);
}

const std::vector<std::string> kMaterial = {"fname", "feedname", "typestr", "lweight", "actualweightminus", "diff",
                                            "diffrate"};

// Two table rows; feed Z occurs only in the second, so a filler leads.
db::RowSet MaterialRows() {
    // A nullptr cell is a database NULL, and its key is left out of "data". Of the four rows just
    // the first keeps "typestr", and the filler repeats that T together with the table row name
    // P1.
    return Rows(kMaterial, {{"P1", "X", "T", 10, 11, 1, "10%"},
                            {"P1", "Y", nullptr, 20, 19, -1, "-5%"},
                            {"P2", "X", nullptr, 30, 30, 0, "0%"},
                            {"P2", "Z", nullptr, 5, 6, 1, "20%"}});
}

// P1 comes twice on purpose: the later sums win, so the table row shows 31 and 32, not 30 and 30.
db::RowSet MaterialSums() {
    return Rows({"fname", "lweight", "actualweightminus"}, {{"P1", 30, 30}, {"P2", 35, 36}, {"P1", 31, 32}});
}

// The rows of MaterialRows as "data", after the filler of feed Z.
const char* kMaterialData =
    R"([{"feedname":"Z","fname":"P1","typestr":"T","饲料名称":"Z"},)"
    R"({"actualweightminus":11,"diff":1,"diffrate":"10%","feedname":"X","fname":"P1","lweight":10,"typestr":"T"},)"
    R"({"actualweightminus":19,"diff":-1,"diffrate":"-5%","feedname":"Y","fname":"P1","lweight":20},)"
    R"({"actualweightminus":30,"diff":0,"diffrate":"0%","feedname":"X","fname":"P2","lweight":30},)"
    R"({"actualweightminus":6,"diff":1,"diffrate":"20%","feedname":"Z","fname":"P2","lweight":5}])";

// V4 puts this group last whenever there are rows, even if the sums are empty and no table row has
// a "B" or "C".
const char* kSumGroup = R"({"children":[{"label":"理论","prop":"B"},{"label":"实际","prop":"C"}],"label":"合计"})";

// The number n is that of the feed's first prop: n = 4 gives "a4" for the theoretical and "a5" for
// the actual weight.
std::string Group2(const char* label, int n) {
    return R"({"children":[{"label":"理论","prop":"a)" + std::to_string(n) + R"("},{"label":"实际","prop":"a)" +
           std::to_string(n + 1) + R"("}],"label":")" + label + R"("})";
}

std::string Group4(const char* label, int n) {
    std::string g = Group2(label, n);
    std::string more = R"(,{"label":"误差值","prop":"a)" + std::to_string(n + 2) + R"("},{"label":"误差率","prop":"a)" +
                       std::to_string(n + 3) + R"("})";
    // The first "]" followed by a "label" key closes the children, as each child's own label
    // follows a brace. Inserting there appends the two error columns: n = 4 then spans "a4" to
    // "a7".
    return g.insert(g.find("],\"label\""), more);
}

std::string NameGroup(const char* caption) {
    return R"({"children":[{"label":")" + std::string(caption) + R"(","prop":"A"}],"label":"饲料名称"})";
}

// The groups stand in the order of the list passed in (Y, X, Z), but the props are numbered by the
// feeds' order in the queried rows, four apiece: X from 0, Y from 4, Z from 8. W has no rows and
// so no group.
const std::string kCheckedHeads =
    "[" + NameGroup("T") + "," + Group4("Y", 4) + "," + Group4("X", 0) + "," + Group4("Z", 8) + "," + kSumGroup + "]";
// Y starts at "a4" although each group shows two columns, because V4 reserves four props per feed
// in either mode.
const std::string kTwoFeedHeads = "[" + NameGroup("/饲料参数") + "," + Group2("X", 0) + "," + Group2("Y", 4) + "," +
                                  kSumGroup + "]";
const std::string kOnlyX = "[" + NameGroup("/饲料参数") + "," + Group2("X", 0) + "," + kSumGroup + "]";
const std::string kNoFeeds = "[" + NameGroup("/饲料参数") + "," + kSumGroup + "]";
// V5 takes two props per feed, numbered X, Y, Z as queried, while the groups follow "data", where
// the filler puts Z first.
const std::string kPriceHeads =
    "[" + NameGroup("T/饲料参数") + "," + Group2("Z", 4) + "," + Group2("X", 0) + "," + Group2("Y", 2) + "]";

// Both feeds belong to the one table row, so no filler is needed and "data" repeats the rows as
// they are.
db::RowSet OneTableRow() {
    return Rows({"fname", "feedname", "lweight", "actualweightminus"}, {{"P1", "X", 1, 2}, {"P1", "Y", 3, 4}});
}

const char* kOneTableRowData =
    R"([{"actualweightminus":2,"feedname":"X","fname":"P1","lweight":1},)"
    R"({"actualweightminus":4,"feedname":"Y","fname":"P1","lweight":3}])";

const std::vector<std::string> kLoad = {"projname", "tmrtname", "fname", "lweight", "sumlweight"};

db::RowSet LoadRows() {
    return Rows(kLoad, {{"T1", "M1", "A", 10, 30}, {"T1", "M1", "C", 20, nullptr}, {"T2", "M2", "B", 5, nullptr}});
}

// One row per trip, made from the trip's first row plus a column for each feed of the whole
// result. A feed the trip lacks gets the text "0", not a number: T1 has A 10, B "0" and C 20.
const char* kLoadTrips =
    R"([{"A":10,"B":"0","C":20,"fname":"A","lweight":10,"projname":"T1","sumlweight":30,"tmrtname":"M1"},)"
    R"({"A":"0","B":5,"C":"0","fname":"B","lweight":5,"projname":"T2","tmrtname":"M2"}])";
// The first row of each trip carries the feed columns here as well; the second row of T1 stays as
// queried.
const char* kLoadData =
    R"([{"A":10,"B":"0","C":20,"fname":"A","lweight":10,"projname":"T1","sumlweight":30,"tmrtname":"M1"},)"
    R"({"fname":"C","lweight":20,"projname":"T1","tmrtname":"M1"},)"
    R"({"A":"0","B":5,"C":"0","fname":"B","lweight":5,"projname":"T2","tmrtname":"M2"}])";

// The total is false where no row has a "sumlweight"; the last head is then an empty object. Some
// last element must follow, as each column ends in a comma.
std::string LoadHeads(const std::vector<std::string>& columns, bool total) {
    std::string out = R"([{"label":"车次","prop":"projname"},{"label":"TMR","prop":"tmrtname"},)";
    for (const auto& c : columns) out += R"({"label":")" + c + R"(","prop":")" + c + R"("},)";
    out += total ? R"({"label":"合计","prop":"sumlweight"}])" : "{}]";
    return out;
}

const std::vector<std::string> kAB = {"A", "B"};

// In the first case P1 has null in "a8" to "a11" from the filler of Z, while P2 lacks "a4" to "a7"
// altogether, as nothing fills in Y for it. A feed left out of the order loses its head but keeps
// its cells. Without rows the given sums are ignored.
INSTANTIATE_TEST_SUITE_P(
    Material, Grid,
    ::testing::Values(
        GridCase{"fillerPropsSumsAndOrder",
                 [] { return reports::getAccuracyV4(MaterialRows(), MaterialSums(), "1", {"Y", "X", "Z", "W"}); },
                 R"([{"A":"P1","B":31,"C":32,"a0":10,"a1":11,"a10":null,"a11":null,"a2":1,"a3":"10%",)"
                 R"("a4":20,"a5":19,"a6":-1,"a7":"-5%","a8":null,"a9":null},)"
                 R"({"A":"P2","B":35,"C":36,"a0":30,"a1":30,"a10":1,"a11":"20%","a2":0,"a3":"0%","a8":5,"a9":6}])",
                 kCheckedHeads, kMaterialData},
        GridCase{"uncheckedKeepsFourPropsPerFeed",
                 [] { return reports::getAccuracyV4(OneTableRow(), db::RowSet(), "0", {"X", "Y"}); },
                 R"([{"A":"P1","a0":1,"a1":2,"a4":3,"a5":4}])", kTwoFeedHeads, kOneTableRowData},
        GridCase{"feedMissingFromTheOrderHasNoGroup",
                 [] { return reports::getAccuracyV4(OneTableRow(), db::RowSet(), "", {"X"}); },
                 R"([{"A":"P1","a0":1,"a1":2,"a4":3,"a5":4}])", kOnlyX, kOneTableRowData},
        GridCase{"emptyOrderLeavesNameAndSums",
                 [] { return reports::getAccuracyV4(OneTableRow(), db::RowSet(), "", {}); },
                 R"([{"A":"P1","a0":1,"a1":2,"a4":3,"a5":4}])", kNoFeeds, kOneTableRowData},
        GridCase{"noRows", [] { return reports::getAccuracyV4(db::RowSet(), MaterialSums(), "1", kAB); }, "[{}]",
                 "[]", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Price, Grid,
    ::testing::Values(GridCase{"fillerAndPropsByIndex", [] { return reports::getAccuracyV5(MaterialRows()); },
                               R"([{"A":"P1","a0":10,"a1":11,"a2":20,"a3":19,"a4":null,"a5":null},)"
                               R"({"A":"P2","a0":30,"a1":30,"a4":5,"a5":6}])",
                               kPriceHeads, kMaterialData},
                      GridCase{"captionWithoutTypestr", [] { return reports::getAccuracyV5(OneTableRow()); },
                               R"([{"A":"P1","a0":1,"a1":2,"a2":3,"a3":4}])",
                               R"([{"children":[{"label":"/饲料参数","prop":"A"}],"label":"饲料名称"},)"
                               R"({"children":[{"label":"理论","prop":"a0"},{"label":"实际","prop":"a1"}],"label":"X"},)"
                               R"({"children":[{"label":"理论","prop":"a2"},{"label":"实际","prop":"a3"}],"label":"Y"}])",
                               kOneTableRowData},
                      GridCase{"noRows", [] { return reports::getAccuracyV5(db::RowSet()); }, "[{}]", "[]", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

// With "downloadPlanSFJD" the count puts feed names ahead of the list: 1 adds C before A and B,
// and 9 adds all three, so A and B are headed twice. With "downloadPlanDay" the list is not
// appended.
INSTANTIATE_TEST_SUITE_P(
    Load, Grid,
    ::testing::Values(
        GridCase{"extraColumnThenTheSortList",
                 [] { return reports::getAccuracyV9(LoadRows(), "downloadPlanSFJD", 1, kAB); },
                 LoadHeads({"C", "A", "B"}, true), kLoadTrips, kLoadData},
        GridCase{"noExtraColumn", [] { return reports::getAccuracyV9(LoadRows(), "downloadPlanSFJD", 0, kAB); },
                 LoadHeads({"A", "B"}, true), kLoadTrips, kLoadData},
        GridCase{"countBeyondTheList", [] { return reports::getAccuracyV9(LoadRows(), "downloadPlanSFJD", 9, kAB); },
                 LoadHeads({"A", "B", "C", "A", "B"}, true), kLoadTrips, kLoadData},
        GridCase{"otherNameTakesTheNameList",
                 [] { return reports::getAccuracyV9(LoadRows(), "downloadPlanDay", 1, kAB); },
                 LoadHeads({"A", "B", "C"}, true), kLoadTrips, kLoadData},
        GridCase{"blanksLeaveTheSortedNames",
                 [] {
                     // Numeric feed names become column keys by their text, 12 as "12" and 2.5 as
                     // "2.5", while the "fname" cell itself stays a number.
                     return reports::getAccuracyV9(Rows(kLoad, {{"T1", "M1", "AB", 3, nullptr}, {"T2", "M1", 12, 4, nullptr},
                                                               {"T3", "M2", 2.5, 1.5, nullptr}}),
                                                   "downloadPlan", 0, {"A B"});
                 },
                 LoadHeads({"AB", "12", "2.5"}, false),
                 R"([{"12":"0","2.5":"0","AB":3,"fname":"AB","lweight":3,"projname":"T1","tmrtname":"M1"},)"
                 R"({"12":4,"2.5":"0","AB":"0","fname":12,"lweight":4,"projname":"T2","tmrtname":"M1"},)"
                 R"({"12":"0","2.5":1.5,"AB":"0","fname":2.5,"lweight":1.5,"projname":"T3","tmrtname":"M2"}])",
                 R"([{"12":"0","2.5":"0","AB":3,"fname":"AB","lweight":3,"projname":"T1","tmrtname":"M1"},)"
                 R"({"12":4,"2.5":"0","AB":"0","fname":12,"lweight":4,"projname":"T2","tmrtname":"M1"},)"
                 R"({"12":"0","2.5":1.5,"AB":"0","fname":2.5,"lweight":1.5,"projname":"T3","tmrtname":"M2"}])"},
        GridCase{"noRows", [] { return reports::getAccuracyV9(db::RowSet(), "downloadPlanSFJD", 0, {"A"}); },
                 LoadHeads({"A"}, false), "[{}]", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

class Checked : public ::testing::TestWithParam<const char*> {};

TEST_P(Checked, OnlyTheTextOneShowsTheErrorColumns) {
    Json report = reports::getAccuracyV4(OneTableRow(), db::RowSet(), GetParam(), {"X"});
    // The conversion to std::string matters: comparing the parameter directly would compare
    // pointers.
    bool shown = std::string(GetParam()) == "1";
    EXPECT_EQ(report["list"]["data2"][1]["children"].size(), shown ? 4u : 2u);
    // The rows have no "diff" column, yet with "1" the key must be there; the test asks for the
    // key, not its value.
    EXPECT_EQ(report["list"]["data1"][0].contains("a2"), shown);
}

// Neither "true" nor "11" counts as checked, so the flag is compared whole and not read as a truth
// value.
INSTANTIATE_TEST_SUITE_P(Values, Checked, ::testing::Values("1", "0", "", "true", "11"));

}  // namespace
