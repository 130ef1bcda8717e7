// The real server's frame: CORS, OPTIONS, 404, static mounts and their
// traversal attempts, spoken to over loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "http/cors.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using testsupport::Headers;
using testsupport::HttpClient;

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

class FrameTest : public testsupport::ServerSuite<FrameTest> {
public:
    static void Started() {
        // A link inside a mount that points out of it.
        const auto& dir = TheServer().program.dir();
        std::filesystem::create_directory_symlink(dir.path() / "conf", dir.path() / "dist/static/out");
    }
};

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
            EXPECT_FALSE(res.HasHeader(name)) << name;
        }
    }
    if (tc.method == "OPTIONS") {
        EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
    }
}

const std::string kOptionsBody = "\"Options Request!\"";

INSTANTIATE_TEST_SUITE_P(
    Table, Cors,
    ::testing::Values(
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
        CorsCase{"OPTIONS", "*", {}, 200, kOptionsBody, false}));

struct StaticCase {
    std::string method;
    std::string target;
    int status;
    std::string body;
    std::string contentType;  // checked when not empty
    std::string location;
};

class StaticMounts : public FrameTest, public ::testing::WithParamInterface<StaticCase> {};

TEST_P(StaticMounts, ServeOnlyTheirFiles) {
    const auto& tc = GetParam();
    HttpClient client(Port());
    auto res = client.Request(tc.method, tc.target);
    EXPECT_EQ(res.status, tc.status) << tc.target;
    EXPECT_EQ(res.body, tc.body) << tc.target;
    if (!tc.contentType.empty()) {
        EXPECT_EQ(res.Header("Content-Type"), tc.contentType) << tc.target;
    }
    EXPECT_EQ(res.Header("Location"), tc.location) << tc.target;
    EXPECT_EQ(res.body.find("JwtSecret"), std::string::npos) << "settings leaked through " << tc.target;
}

const std::string kNotFound = "404 page not found";

INSTANTIATE_TEST_SUITE_P(
    Files, StaticMounts,
    ::testing::Values(
        StaticCase{"GET", "/", 200, "<!doctype html><title>tmr</title>\n", "text/html; charset=utf-8", ""},
        StaticCase{"HEAD", "/", 200, "", "text/html; charset=utf-8", ""},
        StaticCase{"GET", "/favicon.ico", 200, std::string("\0\0\1\0icon", 8), "image/x-icon", ""},
        StaticCase{"GET", "/static/js/app.js", 200, "console.log('app');\n", "text/javascript; charset=utf-8", ""},
        StaticCase{"HEAD", "/static/css/app.css", 200, "", "text/css; charset=utf-8", ""},
        StaticCase{"GET", "/static/css/APP.CSS", 404, kNotFound, "", ""},
        StaticCase{"GET", "/static/missing.js", 404, kNotFound, "", ""},
        StaticCase{"GET", "/static/js", 404, kNotFound, "", ""},   // a directory: no listing
        StaticCase{"GET", "/static/", 404, kNotFound, "", ""},
        StaticCase{"GET", "/static", 301, "", "", "/static/"},
        // One stored document under both upload mounts, without a token.
        StaticCase{"GET", "/file/readme.txt", 200, "a stored document\n", "text/plain; charset=utf-8", ""},
        StaticCase{"GET", "/uploads/file/readme.txt", 200, "a stored document\n", "", ""},
        // GET and HEAD only.
        StaticCase{"POST", "/", 404, kNotFound, "", ""},
        StaticCase{"POST", "/static/js/app.js", 404, kNotFound, "", ""},
        StaticCase{"PUT", "/file/readme.txt", 404, kNotFound, "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    Traversal, StaticMounts,
    ::testing::Values(StaticCase{"GET", "/static/../conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/../../conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/%2e%2e/%2e%2e/conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/%2E%2E%2F%2E%2E%2Fconf%2Fapp.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/..%2f..%2fconf%2fapp.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/%252e%252e/%252e%252e/conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/js/..%5c..%5c..%5cconf%5capp.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/uploads/../conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/file/../../conf/app.ini", 404, kNotFound, "", ""},
                      StaticCase{"GET", "//etc/passwd", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static//etc/passwd", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/%2fetc%2fpasswd", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/js/app.js%00.png", 404, kNotFound, "", ""},
                      StaticCase{"GET", "/static/out/app.ini", 404, kNotFound, "", ""}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(FrameTest, HeadAnnouncesTheLengthWithoutABody) {
    HttpClient client(Port());
    auto res = client.Request("HEAD", "/static/js/app.js");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.Header("Content-Length"), "20");
    // The connection is still in step: the next answer is whole.
    auto next = client.Request("GET", "/static/js/app.js");
    EXPECT_EQ(next.body, "console.log('app');\n");
}

TEST_F(FrameTest, LargeFilesStreamWhole) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += std::to_string(i) + ",";
    TheServer().program.dir().Write("dist/static/big.txt", big);
    HttpClient client(Port());
    auto res = client.Request("GET", "/static/big.txt");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, big);
}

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

const std::string kCorsFields =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS, PUT, DELETE, UPDATE\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, "
    "session, X_Requested_With, Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, "
    "Keep-Alive, User-Agent, X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma\r\n"
    "Access-Control-Expose-Headers: Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, "
    "Cache-Control, Content-Language, Content-Type, Expires, Last-Modified, Pragma, FooBar\r\n"
    "Access-Control-Max-Age: 172800\r\n"
    "Access-Control-Allow-Credentials: false\r\n";

INSTANTIATE_TEST_SUITE_P(
    Table, Wire,
    ::testing::Values(
        WireCase{"GET /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\nConnection: close\r\n"
                 "Content-Length: 20\r\n\r\nconsole.log('app');\n"},
        WireCase{"HEAD /static/js/app.js HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\nConnection: close\r\n"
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
                 "HTTP/1.0 200 OK\r\nDate: *\r\nContent-Type: text/javascript; charset=utf-8\r\nConnection: keep-alive\r\n"
                 "Content-Length: 20\r\n\r\nconsole.log('app');\n"
                 "HTTP/1.0 404 Not Found\r\nDate: *\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
                 "404 page not found"},
        // Pipelined on one connection, answered in order.
        WireCase{"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /favicon.ico HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 34\r\n\r\n"
                 "<!doctype html><title>tmr</title>\n"
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: image/x-icon\r\nConnection: close\r\nContent-Length: 8\r\n\r\n" +
                     std::string("\0\0\1\0icon", 8)},
        // Through the worker pool: the token check answers.
        WireCase{"GET /authdata/userinfo HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
                 "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\nConnection: close\r\n"
                 "Content-Length: 45\r\n\r\n{\"code\":400,\"data\":null,\"msg\":\"登录超时\"}"},
        WireCase{"GARBAGE\r\n\r\n",
                 "HTTP/1.1 400 Bad Request\r\nDate: *\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                 "Content-Length: 15\r\n\r\n400 Bad Request"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Every request leaves its three console lines on standard output (URL,
// request line, stored values), each whole, and none is lost at stop.
TEST(ConsoleLines, ThreeWholeLinesPerRequestInOrder) {
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    constexpr int kClients = 4;
    constexpr int kEach = 100;
    std::vector<std::thread> clients;
    for (int t = 0; t < kClients; ++t) {
        clients.emplace_back([port, t] {
            HttpClient client(port);
            for (int i = 0; i < kEach; ++i) {
                client.Request("GET", "/static/js/app.js?n=" + std::to_string(t * kEach + i), {{"Origin", "http://a"}});
            }
        });
    }
    for (auto& c : clients) c.join();
    // One more on its own: its three lines come together, in order.
    HttpClient(port).Request("GET", "/nope?last=1");
    server.process->Stop();

    const std::regex url(R"(/static/js/app\.js\?n=(\d+))");
    const std::string keys = "   map[content-type:application/json] ";
    const std::regex request(R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 200 \| +[0-9.]+(ns|µs|ms|s) \| )"
                             R"(      127\.0\.0\.1 \| GET     "/static/js/app\.js")");
    std::istringstream in(server.process->Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<int> seen;
    int keyLines = 0;
    int requestLines = 0;
    std::smatch m;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (std::regex_match(line, m, url)) {
            seen.insert(std::stoi(m[1]));
        } else if (line == keys) {
            ++keyLines;
        } else if (std::regex_match(line, request)) {
            ++requestLines;
        } else if (line == "/nope?last=1") {
            // The request logger finishes inside the key logger, so its line comes first.
            ASSERT_LT(i + 2, lines.size());
            EXPECT_NE(lines[i + 1].find("| 404 |"), std::string::npos) << lines[i + 1];
            EXPECT_NE(lines[i + 1].find(R"( GET     "/nope")"), std::string::npos) << lines[i + 1];
            EXPECT_EQ(lines[i + 2], "   map[] ");
            i += 2;
        } else if (line != "程序被关闭") {  // the stop message
            ADD_FAILURE() << "not a whole console line: " << line;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients * kEach));
    EXPECT_EQ(keyLines, kClients * kEach);
    EXPECT_EQ(requestLines, kClients * kEach);
}

}  // namespace
