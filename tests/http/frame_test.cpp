// The real server's frame: CORS, OPTIONS, 404, static mounts and their
// traversal attempts, spoken to over loopback.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "http/cors.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"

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

class FrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new testsupport::RunningServer();
        // A link inside a mount that points out of it.
        const auto& dir = server_->program.dir();
        std::filesystem::create_directory_symlink(dir.path() / "conf", dir.path() / "dist/static/out");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static unsigned short Port() { return static_cast<unsigned short>(server_->Port()); }
    static testsupport::RunningServer* server_;
};

testsupport::RunningServer* FrameTest::server_ = nullptr;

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
    server_->program.dir().Write("dist/static/big.txt", big);
    HttpClient client(Port());
    auto res = client.Request("GET", "/static/big.txt");
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, big);
}

}  // namespace
