// The real server's frame, spoken to over loopback: the CORS fields, OPTIONS
// and 404, and the exact bytes of its answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/cors.hpp"
#include "http/frame_fixture.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using frametest::FrameTest;
using frametest::kCorsFields;
using frametest::kFileDate;
using testsupport::Headers;
using testsupport::HttpClient;

// The same names and values as kCorsFields in the fixture, split into pairs so that a parsed
// answer can be checked field by field. A change to one must be made in the other. The double
// space before Token and the missing one before DNT are part of the value, since the comparison is
// exact.
const Headers kCorsHeaders = {
    {"Access-Control-Allow-Origin", "*"},
    {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, PUT, DELETE, UPDATE"},
    {"Access-Control-Allow-Headers",
     "Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, session, X_Requested_With, "
     "Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, Keep-Alive, User-Agent, "
     "X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma"},
    {"Access-Control-Expose-Headers",
     "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Cache-Control, Content-Language, "
     "Content-Type, Expires, Last-Modified, Pragma, FooBar"},
    {"Access-Control-Max-Age", "172800"},
    {"Access-Control-Allow-Credentials", "false"},
};

// Catches a change of spacing that is hard to see in a long list: closing the double space before
// Token would make 293 of the 294.
TEST(CorsValues, HaveTheirExactLengths) {
    EXPECT_EQ(http::kAllowHeaders.size(), 294u);
    EXPECT_EQ(http::kExposeHeaders.size(), 160u);
}

struct CorsCase {
    std::string method;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    bool cors;  // the six CORS headers present (else none of them)
};

// Takes WithParamInterface and not TestWithParam because FrameTest already brings in the gtest
// base class, which must not be inherited twice.
class Cors : public FrameTest, public ::testing::WithParamInterface<CorsCase> {};

TEST_P(Cors, HeadersAndOptions) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target, tc.headers);
    EXPECT_EQ(res.status, tc.status);
    EXPECT_EQ(res.body, tc.body);
    for (const auto& [name, value] : kCorsHeaders) {
        if (tc.cors) {
            EXPECT_EQ(res.Header(name), value) << name;
        } else {
            // Asks for the field itself, as one sent with an empty value would be wrong too.
            EXPECT_FALSE(res.HasHeader(name)) << name;
        }
    }
    // Only the OPTIONS rows share one content type; the others get a page or a plain 404.
    if (tc.method == "OPTIONS") {
        EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    }
}

// The quotes belong to the body, which is a JSON string: 16 characters and two quotes make the
// Content-Length of 18 in the wire table.
const std::string kOptionsBody = "\"Options Request!\"";

// What decides on the CORS fields is a non-empty Origin, not the route or the status: the 404 with
// an Origin has them, while the page asked for with an empty Origin has none.
const CorsCase kCorsTable[] = {
    CorsCase{"GET", "/", {{"Origin", "http://farm.example"}}, 200, "<!doctype html><title>tmr</title>\n", true},
    CorsCase{"GET", "/", {}, 200, "<!doctype html><title>tmr</title>\n", false},
    CorsCase{"GET", "/", {{"Origin", ""}}, 200, "<!doctype html><title>tmr</title>\n", false},
    CorsCase{"GET", "/no/such/route", {{"Origin", "http://a"}}, 404, "404 page not found", true},
    CorsCase{"POST", "/no/such/route", {}, 404, "404 page not found", false},
    // OPTIONS is answered everywhere, before any route or token check.
    CorsCase{"OPTIONS", "/authdata/GetDataByName", {}, 200, kOptionsBody, false},
    CorsCase{"OPTIONS", "/authdata/GetDataByName", {{"Origin", "http://a"}}, 200, kOptionsBody, true},
    CorsCase{"OPTIONS", "/no/such/route", {}, 200, kOptionsBody, false},
    CorsCase{"OPTIONS", "/", {{"Origin", "http://a"}, {"Access-Control-Request-Method", "POST"}}, 200, kOptionsBody, true},
    CorsCase{"OPTIONS", "*", {}, 200, kOptionsBody, false}};

// Without a name function gtest numbers the rows from 0, so a failure in
// Table/Cors.HeadersAndOptions/4 is the fifth row, the POST to an unknown route.
INSTANTIATE_TEST_SUITE_P(
    Table, Cors,
    ::testing::ValuesIn(kCorsTable));

// One connection's traffic: requests may hold several requests sent back to back, and answers then
// holds all their answers joined in the same order. The date changes with each run, so it is
// written as * in the expected text. In each row the last answer ends the connection, by a close
// field or by HTTP/1.0's default.
struct WireCase {
    std::string requests;
    std::string answers;
};

class Wire : public FrameTest, public ::testing::WithParamInterface<WireCase> {};

// The bytes on the wire, head and body, exactly: field order, Connection, Content-Length.
TEST_P(Wire, AnswersByteForByte) {
    const auto& tc = GetParam();
    EXPECT_EQ(testsupport::WireExchange(Port(), tc.requests), tc.answers);
}

// Must stay above kWireTable, which copies it while the file's globals are initialised in the
// order they are written. The date is the fixture's kFileTime, 1577880000, in HTTP form; Started()
// stamps the served files with it, so the two change together.
const std::string kValidatorFields = std::string("Last-Modified: ") + kFileDate + "\r\nAccept-Ranges: bytes\r\n";

// Content-Length counts bytes, not characters: the token refusal has 33 ASCII bytes and four
// Chinese characters of three bytes each, 45 in all. HEAD states the same 20 as GET but sends no
// body. The icon's expected body is built with its length of 8, because it starts with a NUL byte
// and would otherwise end up empty.
const WireCase kWireTable[] = {
    WireCase{"GET /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
             "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: close\r\n"
             "Content-Length: 20\r\n\r\nconsole.log('app');\n"},
    WireCase{"HEAD /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
             "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: close\r\n"
             "Content-Length: 20\r\n\r\n"},
    WireCase{"OPTIONS /authdata/GetDataByName HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\n" + kCorsFields +
                 "Connection: close\r\nContent-Length: 18\r\n\r\n\"Options Request!\""},
    WireCase{"GET /static HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 301 Moved Permanently\r\nDate: *\r\nLocation: /static/\r\nConnection: close\r\n"
             "Content-Length: 0\r\n\r\n"},
    WireCase{"GET /nope HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 404 Not Found\r\nDate: *\r\nContent-Type: text/plain\r\nConnection: close\r\n"
             "Content-Length: 18\r\n\r\n404 page not found"},
    // HTTP/1.0: keep-alive only when asked for, and said so.
    WireCase{"GET /static/js/app.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /nope HTTP/1.0\r\n\r\n",
             "HTTP/1.0 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\n"
             "X-Content-Type-Options: nosniff\r\n" + kValidatorFields + "Connection: keep-alive\r\n"
             "Content-Length: 20\r\n\r\nconsole.log('app');\n"
             "HTTP/1.0 404 Not Found\r\nDate: *\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
             "404 page not found"},
    // Pipelined on one connection, answered in order.
    WireCase{"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /favicon.ico HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/html; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n" +
                 kValidatorFields + "Content-Length: 34\r\n\r\n"
             "<!doctype html><title>tmr</title>\n"
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: image/x-icon\r\nX-Content-Type-Options: nosniff\r\n" +
                 kValidatorFields + "Connection: close\r\nContent-Length: 8\r\n\r\n" +
                 std::string("\0\0\1\0icon", 8)},
    // The token check answers (on the io thread, as a guard).
    WireCase{"GET /authdata/userinfo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n"
             "Content-Length: 45\r\n\r\n{\"code\":400,\"data\":null,\"msg\":\"登录超时\"}"},
    WireCase{"GARBAGE\r\n\r\n",
             "HTTP/1.1 400 Bad Request\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
             "Content-Length: 15\r\n\r\n400 Bad Request"}};

// Names follow the row's place in the table, case0 for the first, so a row put in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, Wire,
    ::testing::ValuesIn(kWireTable),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
