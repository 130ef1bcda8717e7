// The formula language, one stored formula for a group, and the requirement map.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nutrition/expr_eval.hpp"
#include "nutrition/figures.hpp"
#include "nutrition/formula_functions.hpp"
#include "nutrition/requirement.hpp"

namespace {

using nutrition::ExprValue;

struct ExprCase {
    const char* formula;
    ExprValue want;          // ignored when an error is expected
    const char* error = "";  // a part of the failure's text; "" for success
};

std::ostream& operator<<(std::ostream& os, const ExprCase& c) { return os << c.formula; }

class Expressions : public ::testing::TestWithParam<ExprCase> {};

TEST_P(Expressions, EvaluateOrFail) {
    const ExprCase& c = GetParam();
    if (*c.error) {
        try {
            nutrition::EvaluateText(c.formula, nutrition::FormulaFunctions());
            ADD_FAILURE() << "no failure";
        } catch (const nutrition::ExprError& err) {
            EXPECT_NE(std::string(err.what()).find(c.error), std::string::npos) << err.what();
        }
        return;
    }
    auto got = nutrition::EvaluateText(c.formula, nutrition::FormulaFunctions());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->index(), c.want.index());
    if (got->index() == 0) {
        EXPECT_DOUBLE_EQ(std::get<double>(*got), std::get<double>(c.want));
    } else {
        EXPECT_EQ(*got, c.want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        // literals
        ExprCase{"42", 42.0}, ExprCase{"3.5", 3.5}, ExprCase{".5", 0.5}, ExprCase{"0x1F", 31.0},
        ExprCase{"'粗料'", std::string("粗料")}, ExprCase{"\"a'b\"", std::string("a'b")},
        ExprCase{"'it\\'s'", std::string("it's")}, ExprCase{"true", true}, ExprCase{"false", false},
        // precedence, tightest first
        ExprCase{"1 + 2 * 3", 7.0}, ExprCase{"(1 + 2) * 3", 9.0}, ExprCase{"10 - 4 - 3", 3.0},
        ExprCase{"24 / 4 / 2", 3.0}, ExprCase{"7 % 4", 3.0}, ExprCase{"2 * 3 ** 2", 18.0},
        ExprCase{"2 ** 3 ** 2", 512.0}, ExprCase{"1 + 2 << 1", 6.0}, ExprCase{"1 << 2 | 1", 5.0},
        ExprCase{"6 & 3 ^ 1", 3.0}, ExprCase{"~5", -6.0}, ExprCase{"8 >> 1", 4.0},
        ExprCase{"1 + 1 == 2", true}, ExprCase{"1 < 2 && 2 < 3", true}, ExprCase{"false || 1 >= 1", true},
        ExprCase{"true || false && false", true}, ExprCase{"!true || true", true},
        ExprCase{"1 > 2 ? 'a' : 'b'", std::string("b")}, ExprCase{"true ? 1 : false ? 2 : 3", 1.0},
        ExprCase{"5 ?? 6", 5.0},
        // prefix minus binds tighter than "**": substituted negatives come without parentheses
        ExprCase{"-2 ** 2", 4.0}, ExprCase{"2 ** -1", 0.5}, ExprCase{"3 - -2", 5.0}, ExprCase{"-(1 + 2)", -3.0},
        // texts and truth values
        ExprCase{"'a' + 'b'", std::string("ab")}, ExprCase{"'n' + 1.5", std::string("n1.5")},
        ExprCase{"2 + 'x'", std::string("2x")}, ExprCase{"'b' > 'a'", true}, ExprCase{"'a' == 'a'", true},
        ExprCase{"1 == '1'", false}, ExprCase{"'a' != 1", true}, ExprCase{"'牛奶' =~ '^牛'", true},
        ExprCase{"'milk' !~ 'k$'", false}, ExprCase{"2 in (1, 2, 3)", true}, ExprCase{"'x' in ('a', 'b')", false},
        ExprCase{"!(1 == 2)", true},
        // division by zero is infinite, not a failure
        ExprCase{"1 / 0", std::numeric_limits<double>::infinity()},
        // the five functions
        ExprCase{"strlen('粗料')", 6.0}, ExprCase{"strlen('ab', 3)", 2.0}, ExprCase{"Mathpow(2, 10)", 1024.0},
        ExprCase{"Mathpow(600, 0.75)", 121.2309302805974}, ExprCase{"Mathround(2.5)", 3.0},
        ExprCase{"Mathround(-2.5)", -3.0}, ExprCase{"Mathround(2.4, 'x')", 2.0}, ExprCase{"Mathlog(1)", 0.0},
        ExprCase{"Mathexp(0)", 1.0}, ExprCase{"Mathpow(Mathround(1.6), 3) + 1", 9.0},
        // failures
        ExprCase{"体积 * 2", 0.0, "No parameter '体积' found."}, ExprCase{"Math.sqrt(4)", 0.0, "unknown function"},
        ExprCase{"Mathpw(2, 2)", 0.0, "unknown function 'Mathpw'"}, ExprCase{"strlen(12)", 0.0, "strlen"},
        ExprCase{"strlen()", 0.0, "missing argument"}, ExprCase{"Mathpow(2)", 0.0, "missing argument 2"},
        ExprCase{"Mathround('2')", 0.0, "not a number"}, ExprCase{"Mathlog(true)", 0.0, "not a number"},
        ExprCase{"Mathexp()", 0.0, "missing argument"}, ExprCase{"'a' - 1", 0.0, "needs a number"},
        ExprCase{"-'a'", 0.0, "needs a number"}, ExprCase{"1 && true", 0.0, "truth value"},
        ExprCase{"1 ? 2 : 3", 0.0, "truth value"}, ExprCase{"'a' < 1", 0.0, "compares"},
        ExprCase{"true + 1", 0.0, "needs a number"}, ExprCase{"1 +", 0.0, "end of formula"},
        ExprCase{"(1 + 2", 0.0, "expected ')'"}, ExprCase{"1 2", 0.0, "unexpected number"},
        ExprCase{"'open", 0.0, "unclosed text"}, ExprCase{"1 # 2", 0.0, "unexpected character"},
        ExprCase{"1 ? 2", 0.0, "expected ':'"}, ExprCase{"(1, 2) + 1", 0.0, "only allowed after 'in'"},
        ExprCase{"1 << 64", 0.0, "0 to 63"}, ExprCase{"(1 / 0) | 1", 0.0, "64-bit range"},
        ExprCase{"'a' =~ '('", 0.0, "invalid pattern"}, ExprCase{"2x", 0.0, "invalid number"},
        // patterns that once made the matcher backtrack for ever (found by fuzzing)
        ExprCase{"'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa' =~ '(a*)*b'", false},
        ExprCase{"'abc' =~ '^a.*+++++++++++0.7510c'", 0.0, "invalid pattern"}));

TEST(Expressions, EmptyFormulaHasNoValue) {
    EXPECT_FALSE(nutrition::EvaluateText("", nutrition::FormulaFunctions()).has_value());
    EXPECT_FALSE(nutrition::EvaluateText("  ", nutrition::FormulaFunctions()).has_value());
}

TEST(Expressions, NestingIsCapped) {
    auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    EXPECT_TRUE(nutrition::EvaluateText(nested(50), nutrition::FormulaFunctions()).has_value());
    EXPECT_THROW(nutrition::EvaluateText(nested(10000), nutrition::FormulaFunctions()), nutrition::ExprError);
    // A long flat chain builds a deep tree too.
    std::string chain = "1";
    for (int i = 0; i < 10000; ++i) chain += "+1";
    EXPECT_THROW(nutrition::EvaluateText(chain, nutrition::FormulaFunctions()), nutrition::ExprError);
    EXPECT_THROW(nutrition::EvaluateText(std::string(10000, '-') + "1", nutrition::FormulaFunctions()),
                 nutrition::ExprError);
}

TEST(Figures, PlainDecimalAndThreeDecimals) {
    EXPECT_EQ(nutrition::PlainDecimal(3.5), "3.5");
    EXPECT_EQ(nutrition::PlainDecimal(30), "30");
    EXPECT_EQ(nutrition::PlainDecimal(-2), "-2");
    EXPECT_EQ(nutrition::PlainDecimal(0.0000001), "0.0000001");
    EXPECT_EQ(nutrition::PlainDecimal(1e21), "1000000000000000000000");
    EXPECT_EQ(nutrition::Round3(121.2309302805974), 121.231);
    EXPECT_EQ(nutrition::Round3(47.80114722753346), 47.801);
    EXPECT_EQ(nutrition::Round3(0.0005), 0.001);  // the double 0.0005 lies a little above the tie
    EXPECT_EQ(nutrition::Round3(2.0625), 2.062);  // an exact tie goes to the even digit
    EXPECT_EQ(nutrition::Round3(1.0005), 1.0);    // 1.000499999999999989... lies below the tie
    EXPECT_TRUE(std::isinf(nutrition::Round3(std::numeric_limits<double>::infinity())));
}

nutrition::Nur Group() {
    nutrition::Nur g;
    g.Bw = 600;
    g.Product = 30;
    g.Fat = 3.8;
    g.Dayw = -2;
    g.Avgdim = 120;
    return g;
}

TEST(PraseFormula, SubstitutesInputsInOrder) {
    nutrition::Nur g = Group();
    EXPECT_EQ(nutrition::SubstituteInputs("标准乳 + 产量", g), "27.599999999999998 + 30");
    EXPECT_EQ(nutrition::SubstituteInputs("Math.pow(体重, 0.75) + Math.round(日增重)", g),
              "Mathpow(600, 0.75) + Mathround(-2)");
    EXPECT_EQ(nutrition::SubstituteInputs("泌乳天数/月龄", g), "120/0");

    auto [v, err] = nutrition::PraseFormula("Math.pow(体重, 0.75)", g);
    EXPECT_FALSE(err);
    EXPECT_DOUBLE_EQ(std::get<double>(v), 121.2309302805974);
    // A negative input arrives without parentheses and still squares to a positive value.
    auto [sq, sqErr] = nutrition::PraseFormula("日增重 ** 2", g);
    EXPECT_FALSE(sqErr);
    EXPECT_EQ(std::get<double>(sq), 4.0);
    auto [empty, emptyErr] = nutrition::PraseFormula("", g);
    EXPECT_FALSE(emptyErr);
    EXPECT_EQ(std::get<double>(empty), 0.0);
    auto [bad, badErr] = nutrition::PraseFormula("体积 + 1", g);
    ASSERT_TRUE(badErr);
    EXPECT_EQ(std::get<double>(bad), 0.0);
}

using Rows = std::vector<nutrition::FormulaRow>;

nutrition::FormulaRow Formula(const char* nutrition, const char* formula, const char* note = nullptr) {
    nutrition::FormulaRow r{nutrition, 1, formula, std::nullopt};
    if (note) r.note = note;
    return r;
}
nutrition::FormulaRow Text(const char* note, const char* text) { return {"x", 0, text, note}; }

double Num(const nutrition::RequirementMap& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || it->second.index() != 0) {
        ADD_FAILURE() << key << " is no number";
        return -1;
    }
    return std::get<double>(it->second);
}
std::string Str(const nutrition::RequirementMap& m, const char* key) {
    auto it = m.find(key);
    if (it == m.end() || it->second.index() != 1) {
        ADD_FAILURE() << key << " is no text";
        return "?";
    }
    return std::get<std::string>(it->second);
}

TEST(CalNUR, NoRowsGiveTheDerivedAndCostKeysOnly) {
    auto m = nutrition::CalNUR({}, Group());
    EXPECT_EQ(m.size(), 8u);
    for (const char* k : {"cpd", "cad", "pd", "nuint", "nmd"}) EXPECT_EQ(Num(m, k), 0.0) << k;
    for (const char* k : {"uprice", "upriced", "kprice"}) EXPECT_EQ(Str(m, k), "") << k;
}

TEST(CalNUR, SumsPerKeyAndDerivesFromDryMatter) {
    auto m = nutrition::CalNUR({Formula("能量", "100"), Formula("能量", "50"), Formula("干物质", "22")}, Group());
    EXPECT_EQ(Num(m, "nm"), 150);
    EXPECT_EQ(Num(m, "dry"), 22);
    EXPECT_EQ(Num(m, "nuint"), 47.801);
    EXPECT_EQ(Num(m, "nmd"), 1.629);
    EXPECT_FALSE(m.contains("cp"));
    EXPECT_EQ(Num(m, "cpd"), 0);

    auto noDry = nutrition::CalNUR({Formula("能量", "150")}, Group());
    EXPECT_EQ(Num(noDry, "nuint"), 0);

    auto pct = nutrition::CalNUR({Formula("干物质", "20"), Formula("粗蛋白", "3000"), Formula("钙", "100"),
                                  Formula("磷", "80")},
                                 Group());
    EXPECT_EQ(Num(pct, "cpd"), 15);
    EXPECT_EQ(Num(pct, "cad"), 0.5);
    EXPECT_EQ(Num(pct, "pd"), 0.4);
}

TEST(CalNUR, NamesAndKindsThatContributeNothing) {
    auto m = nutrition::CalNUR({Formula("NFC %DM", "5"), Formula("NDF  %DM", "5"), Formula("干物质", "1 > 2"),
                                Formula("NDF %DM", "Math.pow(体重, 0.75)"),
                                Formula("饲料转化效率，标准乳/干物质3.5", "1.5")},
                               Group());
    EXPECT_EQ(Num(m, "ndf"), 121.231);
    EXPECT_EQ(Num(m, "trans35f"), 1.5);
    EXPECT_FALSE(m.contains("dry"));  // a truth value adds nothing
    EXPECT_EQ(m.size(), 10u);
}

TEST(CalNUR, FailingFormulasCountZero) {
    auto m = nutrition::CalNUR({Formula("淀粉", "体积 * 2"), Formula("脂肪", "Mathpw(2, 2)"), Formula("脂肪", "3")},
                               Group());
    EXPECT_EQ(Num(m, "starch"), 0);
    EXPECT_EQ(Num(m, "fat"), 3);
}

TEST(CalNUR, TextsLandUnderTheirNote) {
    auto m = nutrition::CalNUR({Formula("干物质", "20"), Formula("粗蛋白", "2000"), Text("dry", "自由采食"),
                                Formula("x", "'高' + '产'", "level"), Text("uprice", "n/a"), Text("level", "late"),
                                Formula("钙", "1", nullptr)},
                               Group());
    EXPECT_EQ(Str(m, "dry"), "自由采食");
    EXPECT_EQ(Num(m, "cpd"), 10);  // derived from the number before the text replaced it
    EXPECT_EQ(Str(m, "level"), "late");
    EXPECT_EQ(Str(m, "uprice"), "");
}

TEST(CalNUR, RowsLackingColumnsAreSkipped) {
    nutrition::FormulaRow noType{"能量", std::nullopt, "10", std::nullopt};
    nutrition::FormulaRow noFormula{"能量", 1, std::nullopt, std::nullopt};
    nutrition::FormulaRow noName{std::nullopt, 1, "10", std::nullopt};
    nutrition::FormulaRow textNoNote{"能量", 1, "'t'", std::nullopt};
    auto m = nutrition::CalNUR({noType, noFormula, noName, textNoNote, Formula("能量", "1")}, Group());
    EXPECT_EQ(Num(m, "nm"), 1);
    EXPECT_EQ(m.size(), 9u);
}

}  // namespace
