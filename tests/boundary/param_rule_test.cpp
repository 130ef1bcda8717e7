// The parameter rule: which values a statement's parameter list binds for a body.
#include "boundary/param_rule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "boundary/param_log.hpp"
#include "core/clock.hpp"
#include "core/id_worker.hpp"
#include "core/json_writer.hpp"

#include "support/json_values.hpp"

namespace {

struct RuleCase {
    const char* name;
    const char* list;  // the statement's parameter list
    const char* body;
    const char* bound;  // the bound values as JSON
    // By default the user name is reserved and snowid is an ordinary name.
    boundary::Reserved reserved = {};
};

class Rule : public ::testing::TestWithParam<RuleCase> {};

// Renders the bound values as a JSON array so that one comparison covers their number, order and
// type: an integer would show without quotes.
std::string Bound(const db::Params& params) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : params) out.push_back(p.value.ToJson());
    return out.dump();
}

TEST_P(Rule, Binds) {
    const auto& c = GetParam();
    boundary::JsonBody body{std::string_view(c.body)};
    EXPECT_EQ(Bound(boundary::ParamsOf(body, c.list, "ann", c.reserved)), c.bound);
}

// The first flag reserves the user name, the second snowid.
const boundary::Reserved kNoUser{false, false};

// With "parammaps" the list decides what is bound and in which order: a name the body lacks binds
// an empty text, and a repeated name binds again. With only "params" the list is ignored and the
// values bind as they come. A null inside either binds the text "null". Names match by exact case,
// except the reserved ones.
const RuleCase kRuleCases[] = {
    RuleCase{"byName", "pastureid, JWT_UserName", R"({"parammaps":{"pastureid":1}})", R"(["1","ann"])"},
    RuleCase{"bothKeysFillByName", "a", R"({"parammaps":{"a":"x"},"params":["y"]})", R"(["x"])"},
    RuleCase{"byPositionIgnoresTheList", "a", R"({"params":["y",2.50,null]})", R"(["y","2.5","null"])"},
    RuleCase{"byPositionReservesNothing", "jwt_username,snowid", R"({"params":["jwt_username","snowid"]})",
             R"(["jwt_username","snowid"])", {true, true}},
    RuleCase{"neitherKey", "a,b", R"({"name":"x"})", "[]"},
    RuleCase{"parammapsNull", "a, jwt_username", R"({"parammaps":null})", R"(["","ann"])"},
    RuleCase{"parammapsNotAnObject", "a", R"({"parammaps":[1]})", R"([""])"},
    RuleCase{"values", "n,d,o,t,missing", R"({"parammaps":{"n":null,"d":2.50,"o":{"b":1,"a":[true]},"t":"x"}})",
             R"(["null","2.5","{\"a\":[true],\"b\":1}","x",""])"},
    RuleCase{"emptyList", "", R"({"parammaps":{"a":1}})", "[]"},
    RuleCase{"duplicatedName", "a,b,a", R"({"parammaps":{"a":"1","b":"2"}})", R"(["1","2","1"])"},
    RuleCase{"trimmedCaseKept", " Pasture ,pasture", R"({"parammaps":{"Pasture":"P","pasture":"p"}})",
             R"(["P","p"])"},
    RuleCase{"onlyBlanksAreTrimmed", "\ta", R"({"parammaps":{"a":"x","\ta":"tab"}})", R"(["tab"])"},
    RuleCase{"userNameInAnyCaseWithBlanks", "  Jwt_UserName ,JWT_USERNAME", R"({"parammaps":{}})",
             R"(["ann","ann"])"},
    RuleCase{"userNameNotReserved", "jwt_username", R"({"parammaps":{"jwt_username":"eve"}})", R"(["eve"])",
             kNoUser},
    RuleCase{"clientCannotSetTheUserName", "jwt_username", R"({"parammaps":{"jwt_username":"eve"}})",
             R"(["ann"])"},
    RuleCase{"snowidOrdinaryInQueries", "snowid", R"({"parammaps":{"snowid":"7"}})", R"(["7"])"},
    RuleCase{"positionScalar", "", R"({"params":"x"})", R"(["x"])"},
    RuleCase{"positionNull", "", R"({"params":null})", "[]"},
    RuleCase{"notAnObject", "a", R"([1,2])", "[]"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Rule,
    ::testing::ValuesIn(kRuleCases),
    [](const auto& info) { return std::string(info.param.name); });

class Snowid : public ::testing::Test {
protected:
    // The id worker is a global, so each test installs its own and TearDown removes it again.
    void SetUp() override { core::SnowIds = core::NewIdWorker(1); }
    void TearDown() override { core::SnowIds.reset(); }
};

TEST_F(Snowid, EachOccurrenceDrawsItsOwnIdAsAnInteger) {
    boundary::JsonBody body{std::string_view(R"({"parammaps":{"snowid":"client"}})")};
    // The body also sends a "snowid" value, which must be ignored while the name is reserved. The
    // unreserved "x" is missing and binds an empty text.
    auto p = boundary::ParamsOf(body, "snowid, SNOWID ,x", "", {true, true});
    ASSERT_EQ(p.size(), 3u);
    ASSERT_EQ(p[0].value.kind(), db::Value::Kind::Int);
    ASSERT_EQ(p[1].value.kind(), db::Value::Kind::Int);
    EXPECT_NE(p[0].value.AsInt(), p[1].value.AsInt());
    // The ids don't fit in 32 bits, so the value has to be kept as a 64-bit integer.
    EXPECT_GT(p[0].value.AsInt(), 2147483647);
    EXPECT_EQ(p[2].value, db::Value(""));
}

TEST_F(Snowid, AFailingWorkerGivesTheTimeInNanoseconds) {
    // A clock that runs backwards makes the worker refuse.
    std::atomic<int64_t> now = core::UnixNanos();
    // fetch_sub returns the value before subtracting, so each reading is one second earlier than
    // the last.
    core::SnowIds = core::NewIdWorker(1, [&now] { return now.fetch_sub(1000000000); });
    // Gives the worker a time to remember; the call through NextSnowId then sees an earlier one
    // and has to fall back to the clock.
    core::SnowIds->NextId();
    int64_t before = core::UnixNanos();
    int64_t id = boundary::NextSnowId();
    // The fallback is checked by enclosing it between two readings of the real clock.
    EXPECT_GE(id, before);
    EXPECT_LE(id, core::UnixNanos());
}

TEST(Secret, FlagsFollowTheNameAndMaskTheLogTexts) {
    boundary::JsonBody body{std::string_view(R"({"parammaps":{"user":"ann","Password":"pw","old_pwd":"o"}})")};
    auto p = boundary::ParamsOf(body, "user,Password,old_pwd", "");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FALSE(p[0].secret);
    EXPECT_TRUE(p[1].secret);
    EXPECT_TRUE(p[2].secret);
    // The flag hides only the logged text. Text values are quoted here and the mask is not, unlike
    // in the JSON form below.
    EXPECT_EQ(boundary::ParamValuesText(p), R"(["ann" *** ***])");
    // Keys come out in byte order, so the capital P of "Password" sorts before "old_pwd".
    EXPECT_EQ(boundary::ParamMapsLogText(body.Get("parammaps")), R"({"Password":"***","old_pwd":"***","user":"ann"})");
    boundary::JsonBody keys{std::string_view(R"({"parammaps":{"token":"t","session_key":"k","user":"ann"}})")};
    EXPECT_EQ(boundary::ParamMapsLogText(keys.Get("parammaps")), R"({"session_key":"***","token":"***","user":"ann"})");
    nlohmann::json list = testsupport::ParseJson(R"(["ann","pw"])");
    // A positional list has no names of its own, so the statement's list supplies them: the second
    // value pairs with "password" and is masked.
    EXPECT_EQ(boundary::ParamListLogText(list, "user, password"), R"(["ann","***"])");
    auto positional = boundary::ParamsByPosition(list, "user, password");
    EXPECT_FALSE(positional[0].secret);
    EXPECT_TRUE(positional[1].secret);
}

// The "parammaps" text is written straight from the parsed body: the same
// bytes as the masked document written by the JSON writer, at any depth.
class ParamMapsText : public ::testing::TestWithParam<const char*> {};

TEST_P(ParamMapsText, IsTheMaskedDocumentAsWritten) {
    nlohmann::json doc = testsupport::ParseJson(GetParam());
    // The expected text takes the longer way, masking a copy of the document and then writing it,
    // so the direct writer is compared with a separate path and not with fixed strings.
    std::string expected = core::json::Write(boundary::MaskSecrets(nlohmann::ordered_json(doc)));
    EXPECT_EQ(boundary::ParamMapsLogText(doc), expected);
    std::string appended = "head ";
    boundary::AppendParamMapsLogText(appended, doc);
    // Appending must leave what is already in the string untouched.
    EXPECT_EQ(appended, "head " + expected);
}

// The values cover places where two writers could drift apart: the largest unsigned 64-bit number,
// small fractions, escaped characters, empty names and containers, secrets nested in arrays or
// holding whole objects, documents that are no object, and keys whose byte order differs from
// alphabetical order.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamMapsText,
    ::testing::Values(R"({"z":"1","a":2,"M":-3,"b":18446744073709551615,"f":1.5e-7,"t":true,"n":null})",
                      R"({"rows":[{"user":"ann","password":"pw"},{"pwd":["x"]}],"inner":{"secret":{"a":1},"k":"v"}})",
                      R"({"text":"<a>&\u2028\"\\\n\t\u0001 né 中"})", R"({"":{},"e":[]})", R"(["a",{"token":"t"}])",
                      R"("plain")", R"(7)", R"(null)", R"({"é":1,"e":2,"E":3,"~":4})"));

}  // namespace
