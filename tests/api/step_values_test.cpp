// The parameter passes of the step scripts, as one table.
#include <gtest/gtest.h>

#include "api/step_script.hpp"
#include "boundary/json_body.hpp"
#include "support/json.hpp"

namespace {

using api::StepJson;

// Checks how a step's parameter becomes the text that is bound to its statement. ResolveParam
// takes the value from the parammaps and either renders it as a literal or follows it as a
// reference into the common values, the parent row, the same-level results or the top-level steps.
// Decoded prepares JSON as a request body is prepared, with its numbers turned into doubles, so
// integers that stand for database values must be set after it. The last tests check the number
// renderings and a refused common value directly.
StepJson Decoded(const char* text) {
    StepJson v = StepJson::parse(text);
    boundary::NumbersToDoubles(v);
    return v;
}

struct ParamCase {
    const char* name;
    const char* value;       // parammaps["p"] as JSON
    bool child;              // run as a child step (parent row and same-level list)
    const char* expected;
};

class StepParams : public ::testing::TestWithParam<ParamCase> {};

// Each case resolves one value against the same fixed surroundings; only the child flag changes
// what is in reach.
TEST_P(StepParams, Resolve) {
    StepJson common = Decoded(R"({"x":"cx","empty":"","jwt_username":"ann"})");
    // Top level: an "e" step that ran (its result map), a query step with its rows
    // (produced), and a step whose rows the client wrote (not produced).
    StepJson steps = Decoded(R"([
      {"name":"ins","resultname":"ins","type":"e",
       "resultmaps":{"LastInsertId":"77","LastInsertIdStr":77,"RowsAffected":1,"result":{}}},
      {"name":"q","resultname":"rows","type":"sm","resultmaps":[{"t":"top","f":12.5}]},
      {"name":"client","resultname":"mine","resultmaps":[{"t":"client"}]}
    ])");
    // Set after decoding because the type decides the result: the parent's double f gives "12.5",
    // while its integer i gives nothing.
    steps[1]["resultmaps"][0]["i"] = int64_t{5};  // integers as the database gives them
    steps[0]["resultmaps"]["RowsAffected"] = int64_t{1};
    api::StepList list(steps);
    // One flag for each step above, in the same order. The false one is why "@mine.t" gives an
    // empty text although the client's row has a t.
    list.produced = {true, true, false};
    StepJson parent = Decoded(R"({"t":"parent","f":12.5,"x":"px"})");
    parent["i"] = int64_t{5};
    // The sibling has a LastInsertId but no RowsAffected, so the first resolves to "9" and the
    // second to an empty text.
    StepJson sameLevel = Decoded(R"([{"resultname":"sib","resultmaps":[{"result":{},"LastInsertId":"9"}]}])");
    StepJson parammaps = StepJson::object();
    parammaps["p"] = Decoded(GetParam().value);
    const auto& c = GetParam();
    // A top-level step has neither a parent row nor a same-level list, which is told by the two
    // null pointers.
    EXPECT_EQ(api::ResolveParam(parammaps, "p", common, list, c.child ? &parent : nullptr,
                                c.child ? &sameLevel : nullptr),
              c.expected);
}

// Number literals are cut towards zero, so 12.7 gives "12" and -3.9 gives "-3", but the text
// "12.5" stays whole. A missing common name gives back the reference itself, an empty common value
// an empty text. For "@rows.i" in a child, the parent's integer i yields nothing, and the search
// goes on to the top-level step with the resultname "rows", which gives "5". Steps are found by
// resultname: "@q.t" fails although a step has the name q.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepParams,
    ::testing::Values(ParamCase{"literalText", R"("abc")", false, "abc"},
                      ParamCase{"literalFraction", "12.7", false, "12"},
                      ParamCase{"literalNegative", "-3.9", false, "-3"},
                      ParamCase{"textNumber", R"("12.5")", false, "12.5"},
                      ParamCase{"boolean", "true", false, ""},
                      ParamCase{"null", "null", false, ""},
                      ParamCase{"commonPresent", R"("@common.x")", false, "cx"},
                      ParamCase{"commonWithoutAt", R"("common.x")", false, "cx"},
                      ParamCase{"commonOtherCase", R"("@COMMON.x")", false, "cx"},
                      ParamCase{"commonMissing", R"("@common.nope")", false, "@common.nope"},
                      ParamCase{"commonEmptyFallsThrough", R"("@common.empty")", false, ""},
                      ParamCase{"commonUser", R"("@common.jwt_username")", false, "ann"},
                      ParamCase{"parentText", R"("@p.t")", true, "parent"},
                      ParamCase{"parentDouble", R"("@p.f")", true, "12.5"},
                      ParamCase{"parentIntegerGivesNothing", R"("@p.i")", true, ""},
                      ParamCase{"parentIntegerFallsToTopLevel", R"("@rows.i")", true, "5"},
                      ParamCase{"topDoubleAsFloat32", R"("@rows.f")", false, "1.25E+01"},
                      ParamCase{"topInteger", R"("@rows.i")", false, "5"},
                      ParamCase{"topText", R"("@rows.t")", false, "top"},
                      ParamCase{"insertId", R"("@ins.LastInsertId")", false, "77"},
                      ParamCase{"rowsAffected", R"("@ins.RowsAffected")", false, "1"},
                      ParamCase{"sameLevelInsertId", R"("@sib.LastInsertId")", true, "9"},
                      ParamCase{"sameLevelRowsAffected", R"("@sib.RowsAffected")", true, ""},
                      ParamCase{"clientListDoesNotQualify", R"("@mine.t")", false, ""},
                      ParamCase{"byNameNotResultname", R"("@q.t")", false, ""},
                      ParamCase{"emailIsAReference", R"("ann@example.com")", false, ""},
                      ParamCase{"dotBeforeAt", R"("a.b@c")", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The two renderings differ in form: interfacetostring writes a double with an exponent,
// PlainDecimal writes out all digits, even the 22 of 1e21. A boolean has no text form and gives an
// empty one.
TEST(StepValues, Renderings) {
    EXPECT_EQ(api::interfacetostring(StepJson(0.1)), "1E-01");
    EXPECT_EQ(api::interfacetostring(StepJson(12.5)), "1.25E+01");
    EXPECT_EQ(api::interfacetostring(StepJson(int64_t{-42})), "-42");
    EXPECT_EQ(api::interfacetostring(StepJson(true)), "");
    EXPECT_EQ(api::PlainDecimal(12.5), "12.5");
    EXPECT_EQ(api::PlainDecimal(1e21), "1000000000000000000000");
}

// The number is not rendered as "5" but throws. A script that refers to such a value therefore
// fails as a whole instead of binding a changed text.
TEST(StepValues, CommonValueThatIsNoTextIsRefused) {
    StepJson common = Decoded(R"({"n":5})");
    StepJson steps = StepJson::array();
    api::StepList list(steps);
    StepJson parammaps = Decoded(R"({"p":"@common.n"})");
    EXPECT_THROW(api::ResolveParam(parammaps, "p", common, list, nullptr, nullptr), std::exception);
}

}  // namespace
