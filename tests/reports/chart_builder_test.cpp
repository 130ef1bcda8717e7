// The chart query builder: a definition and a catalogue in, the statement
// text and its bound values out, or a refusal before anything runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "reports/chart_definition.hpp"
#include "reports/chart_statement.hpp"
#include "support/ordered_json.hpp"

namespace {

using Json = nlohmann::ordered_json;
using reports::BuildStatement;
using reports::Catalogue;
using reports::ChartStatement;
using reports::DefinitionRefused;
using reports::ReadDefinition;

// Table t with its columns. The lookup takes t in this exact case, while columns match in any
// case, so DAY finds Day. The entry password is here so that its refusal cannot come from an
// unknown name, and a;b shows that a real name may hold a semicolon.
const Catalogue kCatalogue{"t", {"pastureid", "a", "b", "c", "Day", "password", "a;b"}};

// A dimension a, the sum of b, over t, no filter, limit 10; each case patches it.
Json Definition(const std::string& patch) {
    // selectedCalcul2 is left out on purpose: it is the one list a request may omit, and the cases
    // that need it patch it in.
    Json def = Json::parse(R"({"selectedDimension":[{"Column":"a"}],"selectedCalcul":[{"calculFunc":"sum","Column":"b"}],
                               "dataSrc":"t","filters":[],"orderByStrs":[],"limit":10})");
    // A JSON merge patch replaces an array whole, so a patched filters list stands alone instead
    // of being appended. A null at the top level deletes the key, which is how the Shapes cases
    // make one missing; a null inside an array element stays a null.
    def.merge_patch(Json::parse(patch));
    return def;
}

// Runs both stages as a request would: reading checks the shape without a catalogue, then building
// checks names against kCatalogue. Either stage may throw DefinitionRefused, and the cases do not
// tell which one did. The farm is the text 7.
ChartStatement Build(const std::string& patch) {
    return BuildStatement(ReadDefinition(Definition(patch)), kCatalogue, "7");
}

// The farm's condition comes first in WHERE, so each kept filter only appends its own AND, and a
// statement without filters is still limited to one farm.
const std::string kHead = "SELECT `a`, SUM(`b`) AS `b` FROM `t` WHERE `pastureid` = ?";
const std::string kTail = " GROUP BY `a` LIMIT 10";

// Patches in a single filter on column c. Both arguments are pasted into the JSON unescaped: value
// must itself be valid JSON, such as an object, 7 or null, and op must hold nothing that needs
// escaping.
std::string Filter(const std::string& op, const std::string& value) {
    return R"({"filters":[{"filterOperator":")" + op + R"(","filteCol":"c","value":)" + value + "}]}";
}

struct BuiltCase {
    // Becomes part of the test's name through the lambda at the end of each instantiation, so it
    // must be unique there and made of letters, digits or underscores.
    std::string name;
    std::string patch;
    // Compared as a whole, so spacing, backquotes and the order of clauses all count.
    std::string sql;
    // The type matters as well as the content: 5 expects a bound integer, "10" expects bound text.
    std::vector<db::Value> values;  // after the farm's
};

class Built : public ::testing::TestWithParam<BuiltCase> {};

// Checks the two halves that must agree: the text with its placeholders, and the values in the
// order those placeholders appear.
TEST_P(Built, TextAndValues) {
    const BuiltCase& tc = GetParam();
    ChartStatement st = Build(tc.patch);
    EXPECT_EQ(st.sql, tc.sql);
    // farmEnd is the offset just past the farm's placeholder, the first question mark in the text.
    // With kHead as the start that is 58, the length of kHead. Both sides are prefixes of one
    // string, so they are equal only when their lengths are.
    EXPECT_EQ(st.sql.substr(0, st.farmEnd), st.sql.substr(0, st.sql.find("?") + 1));
    std::vector<db::Value> values;
    for (const db::Param& p : st.values) values.push_back(p.value);
    // The farm's value is bound first because its placeholder comes first; the case lists only
    // what follows it.
    std::vector<db::Value> expected{db::Value("7")};
    expected.insert(expected.end(), tc.values.begin(), tc.values.end());
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
    // one.
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], expected[i]) << i << ": " << values[i].ToText() << " against " << expected[i].ToText();
}

// Carries the keys of every operator at once, to show that each reads only its own: < binds 5,
// BETWEEN binds 5 and 9, and the 1 in arrValue reaches neither.
const std::string kV1 = R"({"value1":"5","value2":"9","arrValue":["1"]})";

// Operators match by exact spelling: like in small letters, IN and BETWEEN in capitals. A skipped
// filter leaves no text and no value, and is not checked either: in AllSkipped an unknown column
// and an absent one both pass. IN gets one placeholder per element, so three elements give (?, ?,
// ?). In Two the middle filter drops out, and the values of the other two keep their order.
INSTANTIATE_TEST_SUITE_P(
    Operators, Built,
    ::testing::Values(
        BuiltCase{"Less", Filter("<", kV1), kHead + " AND `c` < ?" + kTail, {5}},
        BuiltCase{"Equal", Filter("=", kV1), kHead + " AND `c` = ?" + kTail, {5}},
        BuiltCase{"Greater", Filter(">", kV1), kHead + " AND `c` > ?" + kTail, {5}},
        BuiltCase{"GreaterEqual", Filter(">=", kV1), kHead + " AND `c` >= ?" + kTail, {5}},
        BuiltCase{"LessEqual", Filter("<=", kV1), kHead + " AND `c` <= ?" + kTail, {5}},
        BuiltCase{"NotEqual", Filter("!=", kV1), kHead + " AND `c` != ?" + kTail, {5}},
        BuiltCase{"Like", Filter("like", R"({"value1":"'a%'"})"), kHead + " AND `c` LIKE ?" + kTail, {"a%"}},
        BuiltCase{"InThree", Filter("IN", R"({"arrValue":["'x'","2","'it''s'"]})"),
                  kHead + " AND `c` IN (?, ?, ?)" + kTail, {"x", 2, "it's"}},
        BuiltCase{"Between", Filter("BETWEEN", kV1), kHead + " AND `c` BETWEEN ? AND ?" + kTail, {5, 9}},
        // Differing only in case, or unknown: skipped, their other keys unread.
        BuiltCase{"LikeCapitals", Filter("LIKE", "7"), kHead + kTail, {}},
        BuiltCase{"InLower", Filter("in", "null"), kHead + kTail, {}},
        BuiltCase{"BetweenLower", Filter("between", kV1), kHead + kTail, {}},
        BuiltCase{"AllSkipped",
                  R"({"filters":[{"filterOperator":"<>","filteCol":"no such"},{"filterOperator":"=="}]})",
                  kHead + kTail, {}},
        BuiltCase{"Two",
                  R"({"filters":[{"filterOperator":"=","filteCol":"A","value":{"value1":"'1'"}},
                                 {"filterOperator":"x"},
                                 {"filterOperator":">","filteCol":"Day","value":{"value1":"2024-05-01"}}]})",
                  kHead + " AND `A` = ? AND `Day` > ?" + kTail, {"1", "2024-05-01"}}),
    [](const auto& info) { return info.param.name; });

// The form of value1 decides the bound type. Single quotes make it text: '10' binds the text 10,
// and in 'a''b''' the outer quotes go and each doubled one becomes single, giving a'b'. Unquoted,
// a whole number binds as an integer, or as a double once it passes the signed 64-bit range, as
// 9223372036854775808 does by one. Whatever is not a complete number, such as 1. or a lone quote,
// binds as text unchanged.
INSTANTIATE_TEST_SUITE_P(
    Literals, Built,
    ::testing::Values(BuiltCase{"QuotedDigits", Filter("=", R"({"value1":"'10'"})"), kHead + " AND `c` = ?" + kTail, {"10"}},
                      BuiltCase{"Digits", Filter("=", R"({"value1":"10"})"), kHead + " AND `c` = ?" + kTail, {10}},
                      BuiltCase{"Negative", Filter("=", R"({"value1":"-3"})"), kHead + " AND `c` = ?" + kTail, {-3}},
                      BuiltCase{"Fraction", Filter("=", R"({"value1":"+2.5"})"), kHead + " AND `c` = ?" + kTail, {2.5}},
                      BuiltCase{"Exponent", Filter("=", R"({"value1":"1e3"})"), kHead + " AND `c` = ?" + kTail, {1000.0}},
                      BuiltCase{"TooBigForInteger", Filter("=", R"({"value1":"9223372036854775808"})"),
                                kHead + " AND `c` = ?" + kTail, {9223372036854775808.0}},
                      BuiltCase{"DoubledQuote", Filter("=", R"({"value1":"'a''b'''"})"), kHead + " AND `c` = ?" + kTail, {"a'b'"}},
                      BuiltCase{"EmptyQuoted", Filter("=", R"({"value1":"''"})"), kHead + " AND `c` = ?" + kTail, {""}},
                      BuiltCase{"LoneQuote", Filter("=", R"({"value1":"'"})"), kHead + " AND `c` = ?" + kTail, {"'"}},
                      BuiltCase{"OtherText", Filter("=", R"({"value1":"NULL"})"), kHead + " AND `c` = ?" + kTail, {"NULL"}},
                      BuiltCase{"NotQuiteANumber", Filter("=", R"({"value1":"1."})"), kHead + " AND `c` = ?" + kTail, {"1."}},
                      BuiltCase{"Injection", Filter("=", R"({"value1":"1 OR 1=1; --"})"), kHead + " AND `c` = ?" + kTail,
                                {"1 OR 1=1; --"}}),
    [](const auto& info) { return info.param.name; });

// A column under none is selected bare and joins GROUP BY after the dimensions, in list order: a,
// then c from selectedCalcul, then Day from selectedCalcul2, while the COUNT between them stays
// out. Aggregate names are accepted in any case and written in capitals. Column names keep the
// request's spelling, DAY rather than the catalogue's Day. Without any grouping column the GROUP
// BY clause disappears altogether.
INSTANTIATE_TEST_SUITE_P(
    Selection, Built,
    ::testing::Values(
        BuiltCase{"NoneGroupsAfterDimensions",
                  R"({"selectedCalcul":[{"calculFunc":"none","Column":"c"},{"calculFunc":"COUNT","Column":"b"}],
                      "selectedCalcul2":[{"calculFunc":"none","Column":"Day"}]})",
                  "SELECT `a`, `c`, COUNT(`b`) AS `b`, `Day` FROM `t` WHERE `pastureid` = ? GROUP BY `a`, `c`, `Day` LIMIT 10",
                  {}},
        BuiltCase{"OwnFunctions",
                  R"({"selectedCalcul":[{"calculFunc":"custbiaozhun","Column":"b"},{"calculFunc":"custbianyi","Column":"c"}]})",
                  "SELECT `a`, STDDEV(`b`) AS `b`, STDDEV(`c`) / AVG(`c`) AS `c` FROM `t` WHERE `pastureid` = ?"
                  " GROUP BY `a` LIMIT 10",
                  {}},
        BuiltCase{"AggregatesInCapitals",
                  R"({"selectedCalcul":[{"calculFunc":"Group_Concat","Column":"b"},{"calculFunc":"var_samp","Column":"c"}],
                      "selectedCalcul2":[{"calculFunc":"bit_xor","Column":"a"}]})",
                  "SELECT `a`, GROUP_CONCAT(`b`) AS `b`, VAR_SAMP(`c`) AS `c`, BIT_XOR(`a`) AS `a` FROM `t`"
                  " WHERE `pastureid` = ? GROUP BY `a` LIMIT 10",
                  {}},
        BuiltCase{"SpelledAsRequested", R"({"selectedDimension":[{"Column":"DAY"}]})",
                  "SELECT `DAY`, SUM(`b`) AS `b` FROM `t` WHERE `pastureid` = ? GROUP BY `DAY` LIMIT 10", {}},
        BuiltCase{"DimensionTwiceGroupedTwice", R"({"selectedDimension":[{"Column":"a"},{"Column":"a"}]})",
                  "SELECT `a`, `a`, SUM(`b`) AS `b` FROM `t` WHERE `pastureid` = ? GROUP BY `a`, `a` LIMIT 10", {}},
        BuiltCase{"NoGroupingColumn", R"({"selectedDimension":[]})",
                  "SELECT SUM(`b`) AS `b` FROM `t` WHERE `pastureid` = ? LIMIT 10", {}},
        // A name the catalogue really has; it reaches the text only quoted.
        BuiltCase{"SemicolonInACatalogueName", R"({"selectedDimension":[{"Column":"a;b"}]})",
                  "SELECT `a;b`, SUM(`b`) AS `b` FROM `t` WHERE `pastureid` = ? GROUP BY `a;b` LIMIT 10", {}}),
    [](const auto& info) { return info.param.name; });

// The limit is cut toward zero and written into the text, not bound: 10.9 gives 10, and -0.5 gives
// 0 without a sign. 9.2e18 still lies below 2 to the 63rd, about 9.223e18, and is written out in
// full digits. An order entry is a name, quoted or not, then optionally blanks or a tab and a
// direction in any case; without a direction none is written.
INSTANTIATE_TEST_SUITE_P(
    LimitsAndOrder, Built,
    ::testing::Values(
        BuiltCase{"Truncated", R"({"limit":10.9})", kHead + " GROUP BY `a` LIMIT 10", {}},
        BuiltCase{"Zero", R"({"limit":0})", kHead + " GROUP BY `a` LIMIT 0", {}},
        BuiltCase{"NegativeFractionIsZero", R"({"limit":-0.5})", kHead + " GROUP BY `a` LIMIT 0", {}},
        BuiltCase{"NegativeLeftToTheDatabase", R"({"limit":-1})", kHead + " GROUP BY `a` LIMIT -1", {}},
        BuiltCase{"Large", R"({"limit":9.2e18})", kHead + " GROUP BY `a` LIMIT 9200000000000000000", {}},
        BuiltCase{"Order", R"({"orderByStrs":["a","`b`","c desc","`Day`  ASC","a\tDesc"]})",
                  kHead + " GROUP BY `a` ORDER BY `a`, `b`, `c` DESC, `Day` ASC, `a` DESC LIMIT 10", {}}),
    [](const auto& info) { return info.param.name; });

// A patch that must be refused, with the part of the message that shows it was refused for the
// intended reason.
struct RefusedCase {
    std::string name;
    std::string patch;
    std::string text;  // held by the refusal
};

class Refused : public ::testing::TestWithParam<RefusedCase> {};

// Only DefinitionRefused is caught; an exception of another type leaves the body and fails the
// test.
TEST_P(Refused, BeforeAnythingRuns) {
    try {
        Build(GetParam().patch);
        // Without this, a patch that builds normally would pass unnoticed.
        FAIL() << "built";
    } catch (const DefinitionRefused& err) {
        EXPECT_NE(std::string(err.what()).find(GetParam().text), std::string::npos) << err.what();
    }
}

// The table must match in exact case and is looked up as one name, so mysql.user is not split at
// the dot. The functions none, custbiaozhun and custbianyi are not aggregates, and NONE in
// capitals is unknown. In NothingSelected both lists are present but empty, which is a different
// refusal from a missing list.
INSTANTIATE_TEST_SUITE_P(
    Names, Refused,
    ::testing::Values(
        RefusedCase{"UnknownTable", R"({"dataSrc":"nope"})", "unknown table: nope"},
        RefusedCase{"TableInAnotherCase", R"({"dataSrc":"T"})", "unknown table: T"},
        RefusedCase{"OtherSchema", R"({"dataSrc":"mysql.user"})", "unknown table: mysql.user"},
        RefusedCase{"UnknownDimension", R"({"selectedDimension":[{"Column":"x"}]})", "unknown column: x"},
        RefusedCase{"UnknownCalculated", R"({"selectedCalcul":[{"calculFunc":"sum","Column":"x"}]})",
                    "unknown column: x"},
        RefusedCase{"UnknownFiltered", R"({"filters":[{"filterOperator":"=","filteCol":"x","value":{"value1":"1"}}]})",
                    "unknown column: x"},
        RefusedCase{"UnknownOrdered", R"({"orderByStrs":["x desc"]})", "unknown column: x"},
        RefusedCase{"UnknownFunction", R"({"selectedCalcul":[{"calculFunc":"median","Column":"b"}]})",
                    "unknown function: median"},
        RefusedCase{"OwnFunctionInCapitals", R"({"selectedCalcul":[{"calculFunc":"NONE","Column":"b"}]})",
                    "unknown function: NONE"},
        RefusedCase{"TwoArguments", R"({"selectedCalcul":[{"calculFunc":"sum(b),count","Column":"b"}]})",
                    "unknown function"},
        RefusedCase{"NothingSelected", R"({"selectedDimension":[],"selectedCalcul":[]})", "nothing to select"}),
    [](const auto& info) { return info.param.name; });

// Names holding a quote or backquote are refused with their path in the request; semicolons and
// comment marks fail because no catalogue name matches. Order entries split at the first blank:
// "a; DROP TABLE t" leaves "DROP TABLE t" where a direction belongs, and "  desc" makes desc the
// column. A quoted name ends at the next backquote, so a doubled one is no escape.
// ExpressionInOrder needs the x delimiter because its text contains the sequence that would end a
// plain raw string.
INSTANTIATE_TEST_SUITE_P(
    Injection, Refused,
    ::testing::Values(
        RefusedCase{"BackquoteInTable", R"({"dataSrc":"t` WHERE 1 --"})", "dataSrc holds a quote"},
        RefusedCase{"QuoteInTable", R"({"dataSrc":"t'"})", "dataSrc holds a quote"},
        RefusedCase{"SemicolonInTable", R"({"dataSrc":"t; DROP TABLE t"})", "unknown table"},
        RefusedCase{"CommentInTable", R"({"dataSrc":"t -- "})", "unknown table"},
        RefusedCase{"BackquoteInColumn", R"({"selectedDimension":[{"Column":"a`, (SELECT 1) AS `x"}]})",
                    "selectedDimension[0].Column holds a quote"},
        RefusedCase{"DoubleQuoteInColumn", R"({"selectedCalcul":[{"calculFunc":"sum","Column":"b\""}]})",
                    "selectedCalcul[0].Column holds a quote"},
        RefusedCase{"QuoteInFilterColumn",
                    R"({"filters":[{"filterOperator":"=","filteCol":"c' OR '1","value":{"value1":"1"}}]})",
                    "filters[0].filteCol holds a quote"},
        RefusedCase{"CommentInColumn", R"({"selectedDimension":[{"Column":"a /*"}]})", "unknown column: a /*"},
        RefusedCase{"HashInColumn", R"({"selectedDimension":[{"Column":"a#"}]})", "unknown column: a#"},
        RefusedCase{"FunctionCall", R"({"selectedCalcul":[{"calculFunc":"SUM(b)) FROM t; --","Column":"b"}]})",
                    "unknown function"},
        RefusedCase{"QuoteInFunction", R"({"selectedCalcul":[{"calculFunc":"sum'","Column":"b"}]})",
                    "unknown function"},
        RefusedCase{"StrayBackquoteInOrder", R"({"orderByStrs":["`a"]})", "no closing backquote"},
        RefusedCase{"BackquoteInsideOrder", R"({"orderByStrs":["`a``b`"]})", "a direction must follow blanks"},
        RefusedCase{"BackquoteAfterOrderName", R"({"orderByStrs":["a`"]})", "holds a quote"},
        RefusedCase{"QuoteInOrder", R"({"orderByStrs":["a'"]})", "holds a quote"},
        RefusedCase{"SemicolonInOrder", R"({"orderByStrs":["a; DROP TABLE t"]})", "the direction is ASC or DESC"},
        RefusedCase{"SemicolonAfterDirection", R"({"orderByStrs":["a desc;"]})", "the direction is ASC or DESC"},
        RefusedCase{"CommentInOrder", R"({"orderByStrs":["a -- x"]})", "the direction is ASC or DESC"},
        RefusedCase{"ExpressionInOrder", R"x({"orderByStrs":["(SELECT 1)"]})x", "the direction is ASC or DESC"},
        RefusedCase{"NoOrderColumn", R"({"orderByStrs":["  desc"]})", "unknown column: desc"}),
    [](const auto& info) { return info.param.name; });

// These refusals come before the catalogue lookup: user, apisql, PWD and app_Secret are not in
// kCatalogue, yet the message is not readable instead of unknown. Letter case makes no difference
// here. UserPassword breaks both rules and reports the column, so columns are checked for this
// before the table.
INSTANTIATE_TEST_SUITE_P(
    Secrets, Refused,
    ::testing::Values(
        RefusedCase{"UserPassword", R"({"dataSrc":"user","selectedDimension":[{"Column":"password"}]})",
                    "column not readable: password"},
        RefusedCase{"UserTable", R"({"dataSrc":"user","selectedDimension":[{"Column":"username"}]})",
                    "table not readable: user"},
        RefusedCase{"UserInCapitals", R"({"dataSrc":"USER"})", "table not readable: USER"},
        RefusedCase{"Statements", R"({"dataSrc":"apisql"})", "table not readable: apisql"},
        // In the catalogue, and still refused.
        RefusedCase{"PasswordColumn", R"({"selectedCalcul":[{"calculFunc":"count","Column":"password"}]})",
                    "column not readable: password"},
        RefusedCase{"PwdFiltered", R"({"filters":[{"filterOperator":"like","filteCol":"PWD","value":{"value1":"'a%'"}}]})",
                    "column not readable: PWD"},
        RefusedCase{"SecretOrdered", R"({"orderByStrs":["`app_Secret` desc"]})", "column not readable: app_Secret"}),
    [](const auto& info) { return info.param.name; });

// Messages give the path with indexes counted from 0. A top-level null reads as missing because
// the patch removes the key, while calculFunc null inside its array survives and reads as not
// text. The limit's range is open at both ends: minus 2 to the 63rd is refused although a signed
// 64-bit integer could hold it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, Refused,
    ::testing::Values(
        RefusedCase{"NoDimensions", R"({"selectedDimension":null})", "selectedDimension is missing"},
        RefusedCase{"DimensionNotAnObject", R"({"selectedDimension":["a"]})", "selectedDimension[0] must be an object"},
        RefusedCase{"ColumnNotText", R"({"selectedDimension":[{"Column":1}]})", "selectedDimension[0].Column must be text"},
        RefusedCase{"NoCalculations", R"({"selectedCalcul":null})", "selectedCalcul is missing"},
        RefusedCase{"FunctionNotText", R"({"selectedCalcul":[{"calculFunc":null,"Column":"b"}]})",
                    "selectedCalcul[0].calculFunc must be text"},
        RefusedCase{"SecondListNotAList", R"({"selectedCalcul2":{"calculFunc":"sum"}})", "selectedCalcul2 must be an array"},
        RefusedCase{"NoSource", R"({"dataSrc":null})", "dataSrc is missing"},
        RefusedCase{"SourceNotText", R"({"dataSrc":["t"]})", "dataSrc must be text"},
        RefusedCase{"NoFilters", R"({"filters":null})", "filters is missing"},
        RefusedCase{"OperatorNotText", R"({"filters":[{"filterOperator":1}]})", "filters[0].filterOperator must be text"},
        RefusedCase{"NoValue", R"({"filters":[{"filterOperator":"=","filteCol":"c"}]})", "filters[0].value is missing"},
        RefusedCase{"ValueNotText", R"({"filters":[{"filterOperator":"=","filteCol":"c","value":{"value1":5}}]})",
                    "filters[0].value.value1 must be text"},
        RefusedCase{"BetweenWithoutSecond", Filter("BETWEEN", R"({"value1":"1"})"), "filters[0].value.value2 is missing"},
        RefusedCase{"InElementNotText", Filter("IN", R"({"arrValue":["1",2]})"), "filters[0].value.arrValue[1] must be text"},
        RefusedCase{"InEmpty", Filter("IN", R"({"arrValue":[]})"), "filters[0].value.arrValue is empty"},
        RefusedCase{"OrderNotText", R"({"orderByStrs":[1]})", "orderByStrs[0] must be text"},
        RefusedCase{"NoLimit", R"({"limit":null})", "limit is missing"},
        RefusedCase{"LimitText", R"({"limit":"10"})", "limit must be a number"},
        RefusedCase{"LimitTwoTo63", R"({"limit":9223372036854775808})", "limit out of range"},
        RefusedCase{"LimitMinusTwoTo63", R"({"limit":-9223372036854775808})", "limit out of range"},
        RefusedCase{"LimitHuge", R"({"limit":1e300})", "limit out of range"}),
    [](const auto& info) { return info.param.name; });

// Reading alone accepts a table no catalogue was asked about; that lookup belongs to
// BuildStatement.
TEST(ChartDefinition, CountsSkippedFiltersAndReadsNoCatalogue) {
    reports::ChartDefinition def = ReadDefinition(Definition(
        R"({"dataSrc":"anything","filters":[{"filterOperator":"x"},{"filterOperator":"=","filteCol":"c","value":{"value1":"1"}}]})"));
    // Counts the filters as sent, including the one with operator x, whereas def.filters keeps
    // only the one that will reach the statement.
    EXPECT_EQ(def.filterCount, 2u);
    ASSERT_EQ(def.filters.size(), 1u);
    EXPECT_EQ(def.dataSrc, "anything");
    // A definition that is not a JSON object is refused with the same exception type, so a caller
    // needs one handler for both stages.
    EXPECT_THROW(ReadDefinition(Json::array()), DefinitionRefused);
}

}  // namespace
