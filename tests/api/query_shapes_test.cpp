// The query endpoints' reply shapes, the twin endpoint, and names that answer nothing.
#include <gtest/gtest.h>

#include <string>

#include "query_endpoints_fixture.hpp"

namespace {

using querytest::json;
using querytest::Query;

// Checks which reply shape a returntype selects, what the two list shapes contain, and what is
// answered when there is no statement to run. ReturnType looks for a telling key, while the later
// tests compare dumped parts or whole bodies as text, so key order and spacing count there.
struct TypeCase {
    const char* name;
    const char* returntype;  // JSON text
    const char* key;         // a key only that shape has
};
class ReturnType : public Query, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ReturnType, Shape) {
    const auto& c = GetParam();
    std::string body = R"({"name":"pageRows","parammaps":{"min":4},"returntype":)";
    body += c.returntype;
    body += '}';
    json data = Data("/authdata/GetDataByName", body);
    EXPECT_TRUE(data.contains(c.key)) << data;
}

// Listlist is recognised by "columnsname" because it has a "list" too. "XLSX", "Map" and an empty
// text still get a reply with "list" and not an error.
INSTANTIATE_TEST_SUITE_P(Cases, ReturnType,
                         ::testing::Values(TypeCase{"list", R"("list")", "lists"},
                                           TypeCase{"listlist", R"("listlist")", "columnsname"},
                                           TypeCase{"xlsxInCapitals", R"("XLSX")", "list"},
                                           TypeCase{"mapCapitalM", R"("Map")", "list"},
                                           TypeCase{"empty", R"("")", "list"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Query, TheListShapesCarryTheRows) {
    json lists = Data("/authdata/GetDataByName", R"({"name":"pageRows","parammaps":{"min":4},"returntype":"list"})");
    // One array per column: index i across the arrays is one row, so 4 belongs to "d". The keys
    // are sorted, which puts label before n.
    EXPECT_EQ(lists["lists"].dump(), R"({"label":["d","e"],"n":[4,5]})");
    json rows = Data("/authdata/GetDataByName", R"({"name":"pageRows","parammaps":{"min":4},"returntype":"listlist"})");
    // Here the columns keep the order of the query, and the values in a row follow that order.
    EXPECT_EQ(rows["columnsname"].dump(), R"(["n","label"])");
    EXPECT_EQ(rows["list"].dump(), R"([[4,"d"],[5,"e"]])");
}

struct AbsentCase {
    const char* name;
    const char* body;
};
class Absent : public Query, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(Absent, AnswersNull) {
    auto r = Post("/authdata/GetDataByName", GetParam().body);
    EXPECT_EQ(r.status, 200);
    // An unknown or disabled name, a missing name, a body that is no object and broken JSON get
    // this same reply, so a client cannot tell them apart.
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
}

INSTANTIATE_TEST_SUITE_P(Cases, Absent,
                         ::testing::Values(AbsentCase{"unknown", R"({"name":"nothing"})"},
                                           AbsentCase{"disabled", R"({"name":"disabled"})"},
                                           AbsentCase{"missingName", R"({"parammaps":{}})"},
                                           AbsentCase{"notAnObject", R"([1,2])"}, AbsentCase{"notJson", "{"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Query, TheTwinAnswersTheSame) {
    const char* body = R"({"name":"pageRows","pagecount":2,"offset":2,"parammaps":{"min":1}})";
    // Comparing whole bodies on page 2 also covers the counters and the envelope.
    EXPECT_EQ(Post("/authdata/GetDataBySqlIN", body).body, Post("/authdata/GetDataByName", body).body);
}

}  // namespace
