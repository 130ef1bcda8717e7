// What the query endpoints write to the log: polled names skipped, secrets
// masked at any depth, control characters escaped.
#include <gtest/gtest.h>

#include <string>

#include "query_endpoints_fixture.hpp"

namespace {

using querytest::json;
using querytest::Query;

// Posts queries through the fixture's Data and Post, then searches the text from Log for what must
// and must not have been written. Marker values such as hunter2 or quietByName tie a hit or a miss
// to one request. The expected lines are mostly raw string literals, so a backslash sequence in
// them is literal text and not a control character.
TEST_F(Query, InfoLinesSkipThePolledNamesByNameAndMaskSecrets) {
    Data("/authdata/GetDataByName", R"({"name":"getNoMesList","parammaps":{"a":"quietByName"}})");
    // The same name is logged once its values come by position, so the name alone does not silence
    // a request.
    Data("/authdata/GetDataByName", R"({"name":"getNoMesList","params":["loudByPosition"]})");
    Data("/authdata/GetDataByName", R"({"name":"secretEcho","parammaps":{"user":"u1","password":"hunter2"}})");
    Data("/authdata/GetDataByName", R"({"name":"secretEcho","params":["u2","hunter3"]})");
    std::string log = Log();
    EXPECT_EQ(log.find("quietByName"), std::string::npos);
    EXPECT_NE(log.find("loudByPosition"), std::string::npos);
    // Keys are logged in sorted order, so password comes before user although the request sends
    // user first.
    EXPECT_NE(log.find(R"(GetDataByName map[jwt_username:ann] 127.0.0.1 secretEcho {"password":"***","user":"u1"})"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"(secretEcho ["u2","***"])"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter"), std::string::npos);
    EXPECT_EQ(Stdout().find("hunter"), std::string::npos);
}

TEST_F(Query, ControlCharactersInLoggedValuesAreEscaped) {
    auto r = Post("/authdata/GetDataByNames", R"([{"name":"x\n[ERROR] forged\ttab\u0001"}])");
    EXPECT_EQ(r.status, 200) << r.body;
    std::string log = Log();
    EXPECT_NE(log.find(R"(GetDataByNames map[jwt_username:ann] x\n[ERROR] forged\ttab\u0001 127.0.0.1)"),
              std::string::npos)
        << log;
    // This is an ordinary literal with a real line break: unescaped, the value would start a log
    // line of its own.
    EXPECT_EQ(log.find("\n[ERROR] forged"), std::string::npos);
}

TEST_F(Query, SecretsAreMaskedAtAnyDepthOfParammaps) {
    Data("/authdata/GetDataByName",
         R"({"name":"secretEcho","parammaps":{"user":{"name":"u3","pwd":"hunter4"},"password":"p","list":[{"Secret":"hunter5"}]}})");
    std::string log = Log();
    // "Secret" is masked despite its capital, inside an object inside an array, while the harmless
    // "name" beside "pwd" stays readable.
    EXPECT_NE(log.find(R"(secretEcho {"list":[{"Secret":"***"}],"password":"***","user":{"name":"u3","pwd":"***"}})"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("hunter4"), std::string::npos);
    EXPECT_EQ(log.find("hunter5"), std::string::npos);
}

}  // namespace
