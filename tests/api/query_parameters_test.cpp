// The query endpoints' parameters, by name and by position, and their paging.
#include <gtest/gtest.h>

#include <string>

#include "query_endpoints_fixture.hpp"

namespace {

using querytest::json;
using querytest::Query;

// Runs two tables of requests against the query endpoints. Params posts a whole body and compares
// the reply's "list" as dumped text, so an expected string needs sorted keys and no spaces. Paging
// builds its body around one offset and checks the first row and the page counters. The name in a
// table row becomes part of the test's name, so it must be unique within its table and consist of
// letters, digits or underscores.
struct ParamCase {
    const char* name;
    const char* path;
    const char* body;
    const char* list;  // the reply's "list"
};
// Query is already a test fixture, so the parameter is added with WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class Params : public Query, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(Params, Bound) {
    const auto& c = GetParam();
    auto r = Post(c.path, c.body);
    // Stops here on another status, because parsing a body that is not JSON would throw.
    ASSERT_EQ(r.status, 200) << r.body;
    json env = json::parse(r.body);
    ASSERT_EQ(env["code"], 200) << r.body;
    EXPECT_EQ(env["data"]["list"].dump(), c.list) << r.body;
}

// When both keys are sent, parammaps wins: "x", not "y". Values are bound as text: null becomes
// "null", 2.50 becomes "2.5", and an object is dumped again with sorted keys and 1e3 as 1000. A
// null parammaps differs from a null value: it leaves a empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, Params,
    ::testing::Values(
        ParamCase{"byName", "/authdata/GetDataByName", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"ann"}])"},
        ParamCase{"bothKeys", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":"x"},"params":["y"]})",
                  R"([{"a":"x"}])"},
        ParamCase{"byPosition", "/authdata/GetDataByName", R"({"name":"echo2","params":["p","q"]})",
                  R"([{"a":"p","b":"q"}])"},
        ParamCase{"parammapsNull", "/authdata/GetDataByName", R"({"name":"echo2","parammaps":null})",
                  R"([{"a":"","b":"ann"}])"},
        ParamCase{"valueNull", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":null}})",
                  R"([{"a":"null"}])"},
        ParamCase{"valueNumber", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":2.50}})",
                  R"([{"a":"2.5"}])"},
        ParamCase{"valueObject", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":{"z":1,"y":[1e3]}}})",
                  R"([{"a":"{\"y\":[1000],\"z\":1}"}])"},
        ParamCase{"emptyParameterList", "/authdata/GetDataByName", R"({"name":"echoNone","parammaps":{"a":"x"}})",
                  R"([{"a":"none"}])"},
        ParamCase{"duplicatedName", "/authdata/GetDataByName", R"({"name":"echoDup","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"x"}])"},
        ParamCase{"userNameNotFromTheClient", "/authdata/GetDataByName",
                  R"({"name":"echo2","parammaps":{"a":"x","Jwt_UserName":"eve","jwt_username":"eve"}})",
                  R"([{"a":"x","b":"ann"}])"},
        ParamCase{"snowidIsOrdinaryInAQuery", "/authdata/GetDataByName",
                  R"({"name":"echoSnowid","parammaps":{"snowid":"7"}})", R"([{"a":"7"}])"},
        ParamCase{"userNameEmptyInThi", "/thi/GetDataByName", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":""}])"},
        ParamCase{"sqlInTwin", "/authdata/GetDataBySqlIN", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"ann"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PageCase {
    const char* name;
    const char* offset;  // JSON text of "offset"
    int firstN;
    int pageNum;
};
class Paging : public Query, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Paging, Offset) {
    const auto& c = GetParam();
    // The offset goes in as raw JSON text, so one table can cover a number, a quoted number, a
    // fraction and null.
    std::string body = R"({"name":"pageRows","pagecount":2,"parammaps":{"min":1},"offset":)";
    body += c.offset;
    body += '}';
    json data = Data("/authdata/GetDataByName", body);
    // The offset counts pages, not rows. With two rows a page, page 3 starts at row (3 - 1) * 2 +
    // 1 = 5, and five rows make three pages, the last one holding a single row.
    EXPECT_EQ(data["list"][0]["n"], c.firstN) << data;
    EXPECT_EQ(data["pageNum"], c.pageNum);
    EXPECT_EQ(data["pages"], 3);
    EXPECT_EQ(data["total"], 5);
    EXPECT_EQ(data["pageSize"], 2);
}

// Zero and null both mean page 1, and 1.5 is cut down to page 1.
INSTANTIATE_TEST_SUITE_P(Cases, Paging,
                         ::testing::Values(PageCase{"zero", "0", 1, 1}, PageCase{"one", "1", 1, 1},
                                           PageCase{"twoAsText", R"("2")", 3, 2}, PageCase{"fraction", "1.5", 1, 1},
                                           PageCase{"three", "3", 5, 3}, PageCase{"missingIsZero", "null", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
