// The start-up task of the real binary: the Https modes with their console
// lines, an unknown RunMode, servers that cannot listen, the read time-out.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "support/program_dir.hpp"
#include "support/test_cert.hpp"

namespace {

using testsupport::HttpClient;
using testsupport::IniSettings;
using testsupport::PortOpen;
using testsupport::ProgramDir;
using testsupport::ServerProcess;

struct Ports {
    unsigned short http = testsupport::FreePort();
    unsigned short https = testsupport::FreePort();
};

void Prepare(const ProgramDir& dir, const Ports& ports, const std::string& https, bool withCert,
             const std::string& runMode = "release") {
    IniSettings s = testsupport::DefaultSettings(ports.http, testsupport::SharedDatabaseName());
    s.Set("server", "HttpsPort", std::to_string(ports.https));
    s.Set("server", "Https", https);
    s.Set("server", "RunMode", runMode);
    dir.WriteSettings(s);
    if (withCert) testsupport::WriteTestCertificate(dir.Path() + "conf/server.crt", dir.Path() + "conf/server.key");
}

// "2006/01/02 15:04:05 " and the text, as one line of standard error.
bool HasConsoleLine(const std::string& err, const std::string& text) {
    std::regex line("(^|\n)\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} " +
                    std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n");
    return std::regex_search(err, line);
}

struct ModeCase {
    std::string https;
    bool http;     // HttpPort serves
    bool tls;      // HttpsPort serves
};

class HttpsModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(HttpsModes, ServeAndPrintTheirLine) {
    const auto& tc = GetParam();
    ProgramDir dir;
    Ports ports;
    Prepare(dir, ports, tc.https, true);
    ServerProcess proc(dir);
    ASSERT_TRUE(proc.WaitForPort(tc.tls ? ports.https : ports.http)) << proc.Stderr();

    std::string http = ":" + std::to_string(ports.http);
    std::string https = ":" + std::to_string(ports.https);
    std::string expected = tc.https == "1"   ? "[info] start https server listening port " + https
                           : tc.https == "2" ? "[info] start https & http  server listening port https " + https + ", http " + http
                                             : "[info] start https server listening port " + http;
    ASSERT_TRUE(proc.WaitForStderr(expected));
    EXPECT_TRUE(HasConsoleLine(proc.Stderr(), expected)) << proc.Stderr();

    if (tc.http) {
        HttpClient client(ports.http);
        auto res = client.Request("GET", "/");
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "<!doctype html><title>tmr</title><p>index</p>\n");
    } else {
        EXPECT_FALSE(PortOpen(ports.http));
    }
    if (tc.tls) {
        ASSERT_TRUE(proc.WaitForPort(ports.https));
        HttpClient client(ports.https, true);
        auto res = client.Request("GET", "/static/js/app.js", {{"Origin", "http://a"}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "console.log('app');\n");
        EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "*");
        auto options = client.Request("OPTIONS", "/authdata/GetDataByName");
        EXPECT_EQ(options.body, "\"Options Request!\"");
        EXPECT_TRUE(client.ReusedConnection());
    } else {
        EXPECT_FALSE(PortOpen(ports.https));
    }
    EXPECT_TRUE(proc.Running());
}

INSTANTIATE_TEST_SUITE_P(Modes, HttpsModes,
                         ::testing::Values(ModeCase{"1", false, true}, ModeCase{"2", true, true},
                                           ModeCase{"0", true, false}, ModeCase{"3", true, false},
                                           ModeCase{"", true, false}),
                         [](const auto& info) { return "Https_" + (info.param.https.empty() ? std::string("empty") : info.param.https); });

TEST(StartUp, UnknownRunModeEndsStartUpNamingIt) {
    ProgramDir dir;
    Ports ports;
    Prepare(dir, ports, "0", false, "production");
    ServerProcess proc(dir);
    auto status = proc.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    std::string err = proc.Stderr();
    EXPECT_NE(err.find("production"), std::string::npos) << err;
    EXPECT_NE(err.find("debug release test"), std::string::npos) << err;
    EXPECT_FALSE(PortOpen(ports.http));
}

TEST(StartUp, DebugModePrintsTheBoundRoutes) {
    ProgramDir dir;
    Ports ports;
    Prepare(dir, ports, "0", false, "debug");
    ServerProcess proc(dir);
    ASSERT_TRUE(proc.WaitForPort(ports.http));
    proc.Stop();
    EXPECT_NE(proc.Stdout().find("[DEBUG] GET    /static/*filepath"), std::string::npos) << proc.Stdout();
}

TEST(StartUp, HttpsWithoutItsCertificateEndsQuietlyBesideHttp) {
    ProgramDir dir;
    Ports ports;
    Prepare(dir, ports, "2", false);
    ServerProcess proc(dir);
    ASSERT_TRUE(proc.WaitForPort(ports.http)) << proc.Stderr();
    HttpClient client(ports.http);
    EXPECT_EQ(client.Request("GET", "/").status, 200);
    EXPECT_FALSE(PortOpen(ports.https));
    EXPECT_TRUE(proc.Running());
}

TEST(StartUp, AServerThatCannotListenLeavesTheProcessRunning) {
    ProgramDir dir;
    Ports ports;
    // Someone else holds the HTTP port.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(ports.http);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    Prepare(dir, ports, "0", false);
    ServerProcess proc(dir);
    ASSERT_TRUE(proc.WaitForStderr("[info] start https server listening port"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(proc.Running());
    std::string err = proc.Stderr();
    EXPECT_EQ(err.find("listen"), err.find("listening")) << "an error was printed: " << err;
    ::close(holder);
}

TEST(StartUp, ReadTimeoutClosesAStalledRequest) {
    ProgramDir dir;
    Ports ports;
    IniSettings s = testsupport::DefaultSettings(ports.http, testsupport::SharedDatabaseName());
    s.Set("server", "ReadTimeout", "1");
    dir.WriteSettings(s);
    ServerProcess proc(dir);
    ASSERT_TRUE(proc.WaitForPort(ports.http));
    HttpClient client(ports.http);
    auto start = std::chrono::steady_clock::now();
    // Half a request line and nothing more: the server gives up after a second.
    auto res = client.Raw("GET / HTTP/1.1\r\nHost: x\r\n");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(res.status, 0);
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(HttpClient(ports.http).Request("GET", "/").status, 200);
}

}  // namespace
