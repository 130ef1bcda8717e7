// The nutrition report shapers on hand-made rows, TransFloat and the figure rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/json_writer.hpp"
#include "reports/nutrition_shapers.hpp"
#include "rows.hpp"
#include "support/ordered_json.hpp"

namespace {

using reportstest::Rows;

// Checks the nutrition reports from the bottom up: first the rounding in TransFloat, then how
// NutritionFigure turns a database cell into a number, then the complete output of getAccuracyV7
// and getAccuracyV8. The shapers combine both steps: an indicator shows its figure as ft, and the
// figure times Hrate and Srate, rounded, as tmr and cyl. Rows are built by hand, so no database is
// involved.
struct RoundCase {
    double in;
    double out;
};

// GoogleTest finds this overload by argument type and prints the input in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.in; }

class TransFloat : public ::testing::TestWithParam<RoundCase> {};

TEST_P(TransFloat, ThreeDecimals) { EXPECT_EQ(reports::TransFloat(GetParam().in), GetParam().out); }

// The stored binary value decides, not the decimal spelling. 1.2345 and 1.0005 are held slightly
// below the half and go down, 0.0005 slightly above and goes up. 2.0625 is held exactly, a true
// tie, and goes to the even digit: 2.062.
INSTANTIATE_TEST_SUITE_P(Values, TransFloat,
                         ::testing::Values(RoundCase{12.3456789, 12.346}, RoundCase{1.2345, 1.234},
                                           RoundCase{2.0625, 2.062}, RoundCase{0.0005, 0.001}, RoundCase{1.0005, 1},
                                           RoundCase{-1.2345, -1.234}, RoundCase{0, 0}, RoundCase{7, 7}));

TEST(TransFloat, NonFiniteComesBackUnchanged) {
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(reports::TransFloat(std::nan(""))));
    EXPECT_EQ(reports::TransFloat(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

struct FigureCase {
    const char* name;
    db::Value value;
    double expected;
};

void PrintTo(const FigureCase& c, std::ostream* os) { *os << c.name; }

class Figure : public ::testing::TestWithParam<FigureCase> {};

TEST_P(Figure, Read) { EXPECT_EQ(reports::NutritionFigure(&GetParam().value), GetParam().expected); }

// Numeric columns and plain decimal texts count; whatever else a cell holds reads as 0 instead of
// raising an error. That includes 1e3, a number with a blank in front, and a true value, which
// does not become 1.
INSTANTIATE_TEST_SUITE_P(
    Values, Figure,
    ::testing::Values(FigureCase{"decimalText", db::Value("12.34567"), 12.34567},
                      FigureCase{"negativeText", db::Value("-0.5"), -0.5},
                      FigureCase{"doubleColumn", db::Value(2.75), 2.75},
                      FigureCase{"integerColumn", db::Value(int64_t{-4}), -4},
                      FigureCase{"unsignedColumn", db::Value(uint64_t{9}), 9},
                      FigureCase{"exponentText", db::Value("1e3"), 0}, FigureCase{"infText", db::Value("inf"), 0},
                      FigureCase{"nanText", db::Value("nan"), 0}, FigureCase{"word", db::Value("abc"), 0},
                      FigureCase{"blankAround", db::Value(" 1.5"), 0}, FigureCase{"empty", db::Value(""), 0},
                      FigureCase{"null", db::Value(), 0}, FigureCase{"truth", db::Value(true), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pointer stands for a column the row set doesn't have, and it reads like a null cell.
TEST(Figure, MissingColumnIsZero) { EXPECT_EQ(reports::NutritionFigure(nullptr), 0); }

// The cells of the rows below are matched to these names by position, so both must change
// together.
const std::vector<std::string> kFormulaColumns = {"Hrate", "Srate", "dry",  "trans35f", "jcrate",
                                                  "uprice", "kprice", "tname", "ftid"};

TEST(AccuracyV7, FiveIndicatorsPerRowEachWithItsFormula) {
    // The second row holds the gaps: a null Srate makes each cyl 0, the text abc makes dry 0, and
    // trans35f still gives 0.25 * 2 = 0.5 as tmr.
    db::RowSet rows = Rows(kFormulaColumns, {{"0.5", "2", "12.34567", "1.5", "40", "30.5", "1.25", "F1", 7},
                                             {0.25, nullptr, "abc", 2, nullptr, nullptr, nullptr, nullptr, nullptr}});
    // The raw strings need the delimiter j, because captions such as (3.5)FCR(kg/DM) put a bracket
    // right before a quote, which would end a plain raw string. In data the null cells of the
    // second row are left out, while the list keeps tname and ftid as null.
    EXPECT_EQ(core::json::Write(reports::getAccuracyV7(rows)),
              R"j({"code":0,"data":[)j"
              R"j({"Hrate":"0.5","Srate":"2","dry":"12.34567","ftid":7,"jcrate":"40","kprice":"1.25",)j"
              R"j("tname":"F1","trans35f":"1.5","uprice":"30.5"},{"Hrate":0.25,"dry":"abc","trans35f":2}],)j"
              R"j("list":{"data":[)j"
              R"j({"cyl":24.691,"ft":12.34567,"ftid":7,"index":"干物质（kg）","tmr":6.173,"tname":"F1"},)j"
              R"j({"cyl":3,"ft":1.5,"ftid":7,"index":"(3.5)FCR(kg/DM)","tmr":0.75,"tname":"F1"},)j"
              R"j({"cyl":80,"ft":40,"ftid":7,"index":"粗精比（%）","tmr":20,"tname":"F1"},)j"
              R"j({"cyl":61,"ft":30.5,"ftid":7,"index":"日粮成本（元）","tmr":15.25,"tname":"F1"},)j"
              R"j({"cyl":2.5,"ft":1.25,"ftid":7,"index":"公斤奶成本","tmr":0.625,"tname":"F1"},)j"
              R"j({"cyl":0,"ft":0,"ftid":null,"index":"干物质（kg）","tmr":0,"tname":null},)j"
              R"j({"cyl":0,"ft":2,"ftid":null,"index":"(3.5)FCR(kg/DM)","tmr":0.5,"tname":null},)j"
              R"j({"cyl":0,"ft":0,"ftid":null,"index":"粗精比（%）","tmr":0,"tname":null},)j"
              R"j({"cyl":0,"ft":0,"ftid":null,"index":"日粮成本（元）","tmr":0,"tname":null},)j"
              R"j({"cyl":0,"ft":0,"ftid":null,"index":"公斤奶成本","tmr":0,"tname":null}]},"message":"ok"})j");
}

TEST(AccuracyV8, TwentyOneIndicatorsInTableOrder) {
    const std::vector<std::string> columns = {"Hrate", "Srate", "dry", "jcrate", "uprice", "kprice", "cdry",
                                              "nm", "nuint", "cp", "cpd", "ca", "p", "nmd", "fat", "starch",
                                              "ndf", "cndf", "adf", "cad", "pd", "trans35f", "trans4f"};
    std::vector<db::Value> row = {"1", "2"};
    // The n-th indicator column gets the value n.5, so a figure read from the wrong column shows
    // at once.
    for (int i = 1; i <= 21; ++i) row.emplace_back(std::to_string(i) + ".5");
    db::RowSet rows = Rows(columns, {row});
    nlohmann::ordered_json report = reports::getAccuracyV8(rows);
    const auto& list = report["list"]["data"];
    // Must stop the test on a wrong count, since entries 3 and 20 are read by index below.
    ASSERT_EQ(list.size(), 21u);
    std::vector<std::string> captions;
    for (const auto& line : list) captions.push_back(line["index"].get<std::string>());
    // Some captions begin with a blank, which is part of the expected text.
    EXPECT_EQ(captions, (std::vector<std::string>{
                            "干物质（kg）", "粗精比（%）", "日粮成本（元）", "公斤奶成本", "粗料中的干物质",
                            " 产奶净能（MJ）", "奶牛能量单位(NND)", "粗蛋白（g）", "粗蛋白（%DM）", "钙（g）",
                            "磷（g）", "产奶净能（Mcal/DM）", "脂肪", "淀粉", "NDF（%DM）", "粗料中的NDF（%DM）",
                            " ADF（%DM）", "钙（%DM）", " 磷（%DM）", "(3.5)FCR(kg/DM)", "(4.0)FCR(kg/DM)"}));
    // The figures follow the columns in table order; kprice is the fourth.
    EXPECT_EQ(core::json::Write(list[3]), R"j({"cyl":9,"ft":4.5,"index":"公斤奶成本","tmr":4.5})j");
    // trans4f is the 21st column: ft is 21.5, tmr is 1 * 21.5 and cyl is 2 * 21.5 = 43. These
    // lines carry no tname or ftid.
    EXPECT_EQ(core::json::Write(list[20]), R"j({"cyl":43,"ft":21.5,"index":"(4.0)FCR(kg/DM)","tmr":21.5})j");
    EXPECT_EQ(report["data"], nlohmann::ordered_json::array({rows.RowMapJson(0)}));
}

// Without rows the two members differ: data is null, but list.data stays an empty array.
TEST(NutritionShapers, NoRowsGiveAnEmptyListAndNullData) {
    const char* expected = R"j({"code":0,"data":null,"list":{"data":[]},"message":"ok"})j";
    EXPECT_EQ(core::json::Write(reports::getAccuracyV7(db::RowSet())), expected);
    EXPECT_EQ(core::json::Write(reports::getAccuracyV8(db::RowSet())), expected);
}

TEST(NutritionShapers, AWeightedValueBeyondADoubleIsNull) {
    // Hrate times dry is 1e300 * 1e300, which overflows to infinity, and JSON has no such number.
    // Srate is 1, so cyl stays finite and is kept.
    db::RowSet rows = Rows({"Hrate", "Srate", "dry"}, {{1e300, 1.0, 1e300}});
    nlohmann::ordered_json report = reports::getAccuracyV7(rows);
    const auto& line = report["list"]["data"][0];
    // Tests the stored value, not the written text, so the null has to come from the shaper and
    // not from the JSON writer.
    EXPECT_TRUE(line["tmr"].is_null()) << line;
    EXPECT_EQ(line["cyl"], 1e300);
    EXPECT_EQ(core::json::Write(line["ft"]), "1e+300");
}

}  // namespace
