// The router, its middlewares and the server, on a router of the test's own
// served in this process on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/setting.hpp"
#include "http/global_middlewares.hpp"
#include "http/open_sql.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"

namespace {

using testsupport::Headers;
using testsupport::HttpClient;

// Builds a router with small handlers of its own, serves it in this process and checks the answers
// that come back over real connections. TestRouter binds the routes; RouterTest sets the open
// statement names, starts a server on that router and deletes it at the end of the suite. Fixtures
// derived from it send one request per table row, while the plain tests cover faults, sizes, CORS
// and client addresses. Many handlers put what they saw into the reply body, so parameters, stored
// values and the place a body was kept can be checked from the answer alone.
std::unique_ptr<http::Router> TestRouter() {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    r->GET("/only-get", [](http::Context& c) { c.String(200, "get"); });
    r->POST("/only-post", [](http::Context& c) { c.String(200, "post"); });
    r->GET("/comm/:id/:x/:y/", [](http::Context& c) { c.String(200, c.Param("id") + "," + c.Param("x") + "," + c.Param("y")); });
    r->POST("/comm/:id/:x/:y/", [](http::Context& c) { c.String(200, "post " + c.Param("id")); });
    r->GET("/files/*rest", [](http::Context& c) { c.String(200, "rest=" + c.Param("rest")); });
    // Bound after the catch-all it overlaps, so the row for /files/fixed also shows that a static
    // segment need not be bound first to win.
    r->GET("/files/fixed", [](http::Context& c) { c.String(200, "fixed"); });
    r->GET("/throw", [](http::Context&) { throw std::runtime_error("handler fault"); });
    // Faults with a reply already written; the test expects that reply to stand, not a 500.
    r->GET("/throw-after-write", [](http::Context& c) {
        c.String(202, "partly");
        throw std::logic_error("late fault");
    });
    // Behind a guard, as routes that take bodies over 1 MiB are.
    auto checked = r->Group("");
    checked.UseGuard([](http::Context& c) { c.Next(); });
    checked.POST("/echo", [](http::Context& c) {
        std::string body = c.Body();
        // Reports size, place and first eight bytes, so "hello" held in memory answers
        // 5:memory:hello.
        c.String(200, std::to_string(body.size()) + ":" + (c.BodyStream().Spilled() ? "disk" : "memory") + ":" +
                          body.substr(0, 8));
    });
    r->GET("/values", [](http::Context& c) { c.String(200, c.ValuesText() + " ip=" + c.ClientIP()); });
    // Replies with headers and statuses of the handler's own choosing.
    r->GET("/reply/:kind", [](http::Context& c) {
        std::string kind = c.Param("kind");
        if (kind == "headers") {
            c.SetHeader("X-Padded", " \t padded value\t ");
            c.SetHeader("X-Broken", "one\r\nInjected: two");
            // With CR and LF dropped this stays one field, "oneInjected: two", instead of starting
            // a second one.
            c.SetHeader("X-Empty", "");
            c.String(200, "ok");
        } else if (kind == "own-type") {
            // The lower-case name must still count as the content type: String() may not add its
            // own text/plain beside it.
            c.SetHeader("content-type", "text/x-own");
            c.String(200, "ok");
        } else if (kind == "twice") {
            // Appends to the header list directly, so two entries whose names differ only in case
            // reach the writing of the reply; only "x-twice: 2" is expected on the wire.
            c.reply().headers.emplace_back("X-Twice", "1");
            c.reply().headers.emplace_back("x-twice", "2");
            c.String(200, "ok");
        } else if (kind == "no-content") {
            // With an empty type and body, the expected answer has no Content-Type line at all.
            c.Data(204, "", "");
        } else if (kind == "no-content-with-body") {
            c.Data(204, "text/plain", "x");
        } else if (kind == "not-modified") {
            c.Data(304, "", "");
        } else if (kind == "status-42") {
            // A status below 100 is still sent, filled up to three digits as 042; 1000 does not
            // fit into three and ends as a fault.
            c.Data(42, "text/plain", "odd");
        } else if (kind == "status-1000") {
            c.Data(1000, "text/plain", "odd");
        }
    });

    // This middleware comes with the group and the next one is added by Use(). The handler answers
    // "ran 1" only if the value stored here reaches it through both.
    auto group = r->Group("/g", {[](http::Context& c) {
                                  c.Set("first", "1");
                                  c.Next();
                              }});
    group.Use([](http::Context& c) {
        if (c.Header("stop") == "yes") {
            c.String(401, "stopped");
            // Ends the chain, so the handler does not run and the 401 written above stays the
            // answer.
            c.Abort();
            return;
        }
        c.Next();
    });
    group.POST("/run", [](http::Context& c) { c.String(200, "ran " + c.Get("first").value_or("")); });

    // The two groups share one handler and differ only in OpenGroup(), so the closed list of names
    // must apply to /thi and leave /authdata alone.
    auto open = r->Group("/thi", {http::OpenGroup()});
    auto closed = r->Group("/authdata");
    http::Handler generic = [](http::Context& c) {
        // True means that the refusal is already written as the 403 reply, so the handler must
        // return without writing its own.
        if (http::RefuseClosedStatement(c, c.Header("name"))) return;
        c.String(200, "ran " + c.Header("name"));
    };
    open.POST("/GetDataByName", generic);
    closed.POST("/GetDataByName", generic);
    return r;
}

// The derived fixtures are suites of their own, and googletest runs the set-up and tear-down once
// for each suite. Each therefore gets a fresh server through the one shared pointer, which works
// because suites in a process run one after another.
class RouterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Set before the server exists, so no request can read the names while they are being
        // written.
        setting::ServerSetting.OpenSqlNames = {"openOne", "openTwo"};
        server_ = new testsupport::InProcessServer(TestRouter());
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static unsigned short Port() { return server_->Port(); }
    static testsupport::InProcessServer* server_;
};

testsupport::InProcessServer* RouterTest::server_ = nullptr;

struct RouteCase {
    std::string method;
    std::string target;
    Headers headers;
    int status;
    std::string body;
    std::string location;  // expected Location, when a redirect
};

class RouteTable : public RouterTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTable, Answers) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target, tc.headers);
    EXPECT_EQ(res.status, tc.status) << tc.method << " " << tc.target;
    EXPECT_EQ(res.body, tc.body) << tc.method << " " << tc.target;
    // Compared in each row, so a row with an empty location also checks that no redirect target is
    // sent.
    EXPECT_EQ(res.Header("Location"), tc.location) << tc.method << " " << tc.target;
}

// A path bound under another method answers 404, not 405, and HEAD is not served by a GET route.
// Redirects for a final "/" use 301 for GET but 307 for POST, since 307 makes the client repeat
// the method and body. The query is carried over, and an empty segment does not fill a parameter:
// /comm/1//3/ is a 404.
const RouteCase kRoutes[] = {
    RouteCase{"GET", "/only-get", {}, 200, "get", ""},
    RouteCase{"POST", "/only-get", {}, 404, "404 page not found", ""},
    RouteCase{"HEAD", "/only-get", {}, 404, "", ""},
    RouteCase{"POST", "/only-post", {}, 200, "post", ""},
    RouteCase{"GET", "/only-post", {}, 404, "404 page not found", ""},
    RouteCase{"PUT", "/only-post", {}, 404, "404 page not found", ""},
    RouteCase{"GET", "/nothing/here", {}, 404, "404 page not found", ""},
    // Bound without, asked with a final "/", and the other way round.
    RouteCase{"GET", "/only-get/", {}, 301, "", "/only-get"},
    RouteCase{"POST", "/only-post/", {}, 307, "", "/only-post"},
    RouteCase{"GET", "/comm/1/2/3", {}, 301, "", "/comm/1/2/3/"},
    RouteCase{"GET", "/comm/1/2/3?a=b", {}, 301, "", "/comm/1/2/3/?a=b"},
    RouteCase{"POST", "/comm/1/2/3", {}, 307, "", "/comm/1/2/3/"},
    RouteCase{"GET", "/comm/1/2/3/", {}, 200, "1,2,3", ""},
    RouteCase{"GET", "/comm/a%20b/2/3/", {}, 200, "a b,2,3", ""},
    RouteCase{"GET", "/comm/1//3/", {}, 404, "404 page not found", ""},
    // A static segment wins over the catch-all; the catch-all takes the rest with its "/".
    RouteCase{"GET", "/files/fixed", {}, 200, "fixed", ""},
    RouteCase{"GET", "/files/a/b.txt", {}, 200, "rest=/a/b.txt", ""},
    RouteCase{"GET", "/files/", {}, 200, "rest=/", ""},
    RouteCase{"GET", "/files", {}, 301, "", "/files/"},
    // Group middlewares run in order, and one can end the request.
    RouteCase{"POST", "/g/run", {}, 200, "ran 1", ""},
    RouteCase{"POST", "/g/run", {{"stop", "yes"}}, 401, "stopped", ""},
    // A bad escape in the path.
    RouteCase{"GET", "/only-get%zz", {}, 400, "400 Bad Request", ""}};

INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTable,
    ::testing::ValuesIn(kRoutes));

// The 500 is given only when nothing was written before the fault. All requests use one client,
// and the last one shows that the server still answers after two faults.
TEST_F(RouterTest, HandlerFaultAnswers500AndServerGoesOn) {
    HttpClient client(Port());
    auto res = client.Request("GET", "/throw", {{"Origin", "http://x"}});
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "*");  // set before the fault
    auto late = client.Request("GET", "/throw-after-write");
    EXPECT_EQ(late.status, 202);
    EXPECT_EQ(late.body, "partly");
    auto next = client.Request("GET", "/only-get");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, "get");
}

TEST_F(RouterTest, KeepsTheConnectionAlive) {
    HttpClient client(Port());
    EXPECT_EQ(client.Request("GET", "/only-get").status, 200);
    EXPECT_EQ(client.Request("GET", "/only-get").status, 200);
    EXPECT_TRUE(client.ReusedConnection());
}

TEST_F(RouterTest, HeaderOfHalfAMebibyteIsAccepted) {
    HttpClient client(Port());
    auto res = client.Request("GET", "/only-get", {{"X-Big", std::string(512 * 1024, 'a')}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "get");
}

TEST_F(RouterTest, HeaderOverOneMebibyteIsRefused) {
    HttpClient client(Port());
    // The value alone is 1049600 bytes, 1024 over the limit, so the header is too large whatever
    // the other fields add.
    auto res = client.Request("GET", "/only-get", {{"X-Big", std::string((1 << 20) + 1024, 'a')}});
    EXPECT_EQ(res.status, 431);
    // A new client brings its own connection, so this check does not depend on what became of the
    // refused one.
    HttpClient again(Port());
    EXPECT_EQ(again.Request("GET", "/only-get").status, 200);
}

TEST_F(RouterTest, BodiesSmallAndLargeReachTheHandler) {
    HttpClient client(Port());
    auto small = client.Request("POST", "/echo", {}, "hello");
    EXPECT_EQ(small.body, "5:memory:hello");
    // 9 MiB, 9437184 bytes, is expected on disk. The first four bytes are overwritten so that the
    // echoed start, "headzzzz", shows that the body is read back from its beginning.
    std::string big(9u << 20, 'z');
    big.replace(0, 4, "head");
    auto large = client.Request("POST", "/echo", {}, big);
    EXPECT_EQ(large.body, std::to_string(big.size()) + ":disk:headzzzz");
    // Chunks of 3 and 2 bytes must arrive joined, without their size lines, as the 5 bytes
    // "abcde".
    auto chunked = client.Raw(
        "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.body, "5:memory:abcde");
    // The interim 100 answer must not be taken for the reply: the status expected is the handler's
    // 200.
    auto expect = client.Request("POST", "/echo", {{"Expect", "100-continue"}}, "waited");
    EXPECT_EQ(expect.status, 200);
    EXPECT_EQ(expect.body, "6:memory:waited");
}

TEST_F(RouterTest, CorsStoresContentTypeAndClientAddressPrefersForwarding) {
    HttpClient client(Port());
    auto plain = client.Request("GET", "/values");
    EXPECT_EQ(plain.body, "map[] ip=127.0.0.1");
    // The first address in X-Forwarded-For is taken, not the last. The stored content-type appears
    // only in this request, the one with an Origin.
    auto withOrigin = client.Request("GET", "/values", {{"Origin", "http://a"}, {"X-Forwarded-For", "10.1.2.3, 10.0.0.1"}});
    EXPECT_EQ(withOrigin.body, "map[content-type:application/json] ip=10.1.2.3");
    auto realIp = client.Request("GET", "/values", {{"X-Real-Ip", "10.9.9.9"}});
    EXPECT_EQ(realIp.body, "map[] ip=10.9.9.9");
}

struct OpenCase {
    std::string path;
    std::string name;
    int status;
    std::string body;
};

class OpenStatements : public RouterTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenStatements, OnlyListedNamesRunWithoutToken) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request("POST", tc.path, {{"name", tc.name}});
    EXPECT_EQ(res.status, tc.status);
    EXPECT_EQ(res.body, tc.body);
}

// Names must match exactly: "openone" is refused though "openOne" is listed, and so is an empty
// name. The refusal repeats the name it was given.
const OpenCase kOpenStatementsDecision5[] = {
    OpenCase{"/thi/GetDataByName", "openOne", 200, "ran openOne"},
    OpenCase{"/thi/GetDataByName", "openTwo", 200, "ran openTwo"},
    OpenCase{"/thi/GetDataByName", "secretUsers", 403,
             R"({"code":403,"data":"statement not open: secretUsers","msg":"fail"})"},
    OpenCase{"/thi/GetDataByName", "openone", 403,
             R"({"code":403,"data":"statement not open: openone","msg":"fail"})"},
    OpenCase{"/thi/GetDataByName", "", 403, R"({"code":403,"data":"statement not open: ","msg":"fail"})"},
    // Behind the token check every name runs.
    OpenCase{"/authdata/GetDataByName", "secretUsers", 200, "ran secretUsers"}};

INSTANTIATE_TEST_SUITE_P(
    Decision5, OpenStatements,
    ::testing::ValuesIn(kOpenStatementsDecision5));

// Where each part of a request ran, for the guard test.
struct WireCase {
    std::string kind;
    std::string answer;  // after the status line and the Date field
};

class ReplyWire : public RouterTest, public ::testing::WithParamInterface<WireCase> {};

// Handler headers as the fields store them: control bytes dropped, blanks
// trimmed, a later same-named field replacing the earlier one at the end;
// a body on 204 or 304, or a status past 999, is a fault.
TEST_P(ReplyWire, AnswersByteForByte) {
    const auto& tc = GetParam();
    // Connection: close lets the exchange end when the server closes. The expected texts carry *
    // for the date, which changes from run to run.
    std::string got = testsupport::WireExchange(
        Port(), "GET /reply/" + tc.kind + " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(got, tc.answer);
}

// Must stand before the table, whose rows copy it while the globals are initialised in order of
// definition. The handler's own type and body are gone from this answer.
const std::string kFault =
    "HTTP/1.1 500 Internal Server Error\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
    "Content-Length: 0\r\n\r\n";

const WireCase kReplyWireTable[] = {
    WireCase{"headers",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nX-Padded: padded value\r\n"
             "X-Broken: oneInjected: two\r\nX-Empty: \r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
    WireCase{"own-type",
             "HTTP/1.1 200 OK\r\nDate: *\r\ncontent-type: text/x-own\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"},
    WireCase{"twice",
             "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nx-twice: 2\r\nConnection: close\r\n"
             "Content-Length: 2\r\n\r\nok"},
    WireCase{"no-content", "HTTP/1.1 204 No Content\r\nDate: *\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
    WireCase{"no-content-with-body", kFault},
    WireCase{"not-modified", "HTTP/1.1 304 Not Modified\r\nDate: *\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
    WireCase{"status-42",
             "HTTP/1.1 042 <unknown-status>\r\nDate: *\r\nContent-Type: text/plain\r\nConnection: close\r\n"
             "Content-Length: 3\r\n\r\nodd"},
    WireCase{"status-1000", kFault}};

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyWire,
    ::testing::ValuesIn(kReplyWireTable),
    [](const auto& info) {
        // Names of googletest cases may hold only letters, digits and underscores, so "no-content"
        // becomes "no_content". Each kind must stay different from the others after this change,
        // or two cases would share a name.
        std::string name;
        for (char ch : info.param.kind) name += ch == '-' ? '_' : ch;
        return name;
    });

}  // namespace
