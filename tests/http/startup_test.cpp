// The start-up task of the real binary: the Https modes with their console
// lines, an unknown RunMode, servers that cannot listen, the read time-out.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/http_client.hpp"
#include "support/process.hpp"
#include "support/program_dir.hpp"
#include "support/regex.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_cert.hpp"

namespace {

using testsupport::HttpClient;
using testsupport::PortOpen;
using testsupport::ProgramDir;
using testsupport::ServerProcess;

const std::string kIndex = "<!doctype html><title>tmr</title>\n";

ProgramDir::Settings Server(std::map<std::string, std::string> keys) { return {{"server", std::move(keys)}}; }

unsigned short P(int port) { return static_cast<unsigned short>(port); }

// "2006/01/02 15:04:05 " and the text, as one whole line of standard error.
bool HasConsoleLine(const std::string& err, const std::string& text) {
    std::string escaped = testsupport::Regex(R"([.^$|()\[\]{}*+?\\])").Replace(text, R"(\$&)");
    return testsupport::Regex("(^|\n)\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} " + escaped + "\n").Search(err);
}

struct ModeCase {
    std::string https;
    bool http;  // HttpPort serves
    bool tls;   // HttpsPort serves
};

class HttpsModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(HttpsModes, ServeAndPrintTheirLine) {
    const auto& tc = GetParam();
    ProgramDir program(Server({{"Https", tc.https}}), &testsupport::SharedDatabase());
    testsupport::WriteTestCertificate(program.dir().dir() + "conf/server.crt", program.dir().dir() + "conf/server.key");
    program.WriteSettings(Server({{"Https", tc.https}, {"CrtPath", "conf/server.crt"}, {"KeyPath", "conf/server.key"}}));
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(tc.tls ? program.httpsPort() : program.httpPort())) << proc.Stderr();

    std::string http(1, ':');
    http += std::to_string(program.httpPort());
    std::string https(1, ':');
    https += std::to_string(program.httpsPort());
    std::string expected = tc.https == "1"   ? "[info] start https server listening port " + https
                           : tc.https == "2" ? "[info] start https & http  server listening port https " + https +
                                                   ", http " + http
                                             : "[info] start https server listening port " + http;
    ASSERT_TRUE(proc.WaitForStderr(expected)) << proc.Stderr();
    EXPECT_TRUE(HasConsoleLine(proc.Stderr(), expected)) << proc.Stderr();

    if (tc.http) {
        HttpClient client(P(program.httpPort()));
        auto res = client.Request("GET", "/");
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, kIndex);
    } else {
        EXPECT_FALSE(PortOpen(P(program.httpPort())));
    }
    if (tc.tls) {
        ASSERT_TRUE(proc.WaitForPort(program.httpsPort()));
        HttpClient client(P(program.httpsPort()), true);
        auto res = client.Request("GET", "/static/js/app.js", {{"Origin", "http://a"}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "console.log('app');\n");
        EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), "*");
        auto options = client.Request("OPTIONS", "/authdata/GetDataByName");
        EXPECT_EQ(options.body, "\"Options Request!\"");
        EXPECT_TRUE(client.ReusedConnection());
        auto big = client.Request("GET", "/", {{"X-Big", std::string(512 * 1024, 'b')}});
        EXPECT_EQ(big.status, 200);
    } else {
        EXPECT_FALSE(PortOpen(P(program.httpsPort())));
    }
    EXPECT_TRUE(proc.Running());
}

const ModeCase kHttpsModes[] = {
    ModeCase{"1", false, true}, ModeCase{"2", true, true},
    ModeCase{"0", true, false}, ModeCase{"3", true, false},
    ModeCase{"", true, false}};

INSTANTIATE_TEST_SUITE_P(Modes, HttpsModes,
                         ::testing::ValuesIn(kHttpsModes),
                         [](const auto& info) {
                             return "Https_" + (info.param.https.empty() ? std::string("empty") : info.param.https);
                         });

TEST(StartUp, UnknownRunModeEndsStartUpNamingIt) {
    ProgramDir program(Server({{"RunMode", "production"}}), &testsupport::SharedDatabase());
    ServerProcess proc(program);
    auto status = proc.WaitForExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    std::string err = proc.Stderr();
    EXPECT_NE(err.find("production"), std::string::npos) << err;
    EXPECT_NE(err.find("debug release test"), std::string::npos) << err;
    EXPECT_FALSE(PortOpen(P(program.httpPort())));
}

TEST(StartUp, DebugModePrintsTheBoundRoutes) {
    ProgramDir program(Server({{"RunMode", "debug"}}), &testsupport::SharedDatabase());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort()));
    proc.Stop();
    EXPECT_NE(proc.Stdout().find("[DEBUG] GET    /static/*filepath"), std::string::npos) << proc.Stdout();
}

// A server that cannot listen ends start-up: the cause on the console and in
// the log file, a failure status, and nothing left listening.
struct ListenFailureCase {
    const char* name;
    ProgramDir::Settings settings;
    const char* prepare;  // "holdPort", "passphraseKey", "missingKey", "otherKey" or ""
    const char* cause;
};

class ListenFailure : public ::testing::TestWithParam<ListenFailureCase> {};

TEST_P(ListenFailure, EndsStartUpWithTheCause) {
    const auto& tc = GetParam();
    ProgramDir program(tc.settings, &testsupport::SharedDatabase());
    std::string prepare = tc.prepare;
    std::string dir = program.dir().dir();
    int holder = -1;
    if (prepare == "holdPort") {
        // Someone else holds the HTTP port.
        holder = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(P(program.httpPort()));
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(holder, 1), 0);
    } else if (prepare == "passphraseKey") {
        testsupport::WriteTestCertificate(dir + "conf/server.crt", dir + "conf/server.key");
        auto r = testsupport::Run("/usr/bin/openssl", {"pkey", "-in", dir + "conf/server.key", "-out",
                                                      dir + "conf/locked.key", "-aes256", "-passout", "pass:secret"});
        ASSERT_EQ(r.status, 0) << r.err;
    } else if (prepare == "missingKey") {
        testsupport::WriteTestCertificate(dir + "conf/server.crt", dir + "conf/server.key");
    } else if (prepare == "otherKey") {
        // The key of another certificate.
        testsupport::WriteTestCertificate(dir + "conf/server.crt", dir + "conf/server.key");
        testsupport::WriteTestCertificate(dir + "conf/other.crt", dir + "conf/locked.key");
    }
    auto settings = tc.settings;
    if (prepare == "passphraseKey" || prepare == "missingKey" || prepare == "otherKey") {
        settings["server"]["CrtPath"] = dir + "conf/server.crt";  // absolute
        settings["server"]["KeyPath"] = "conf/locked.key";
    }
    program.WriteSettings(settings);
    ServerProcess proc(program);
    auto status = proc.WaitForExit();
    if (holder >= 0) ::close(holder);
    ASSERT_TRUE(status.has_value()) << "still running: " << proc.Stderr();
    EXPECT_EQ(*status, 1);
    std::string err = proc.Stderr();
    EXPECT_NE(err.find(tc.cause), std::string::npos) << err;
    EXPECT_EQ(err.find("listening port"), std::string::npos) << err;
    EXPECT_EQ(err.find("PEM pass phrase"), std::string::npos) << err;
    if (prepare == "otherKey") {
        EXPECT_EQ(err.find("pass-phrase"), std::string::npos) << err;
    }
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(program.dir().path() / "runtime/logs")) {
        log += program.dir().Read("runtime/logs/" + f.path().filename().string());
    }
    EXPECT_NE(log.find("start-up failed:"), std::string::npos) << log;
    EXPECT_NE(log.find(tc.cause), std::string::npos) << log;
}

const ListenFailureCase kListenFailureCases[] = {
    ListenFailureCase{"portInUse", {}, "holdPort", "Address already in use"},
    ListenFailureCase{"portZero", Server({{"HttpPort", "0"}}), "", "HttpPort = 0 in "},
    ListenFailureCase{"missingCertificate", Server({{"Https", "1"}}), "", "server: HttpsPort: certificate "},
    ListenFailureCase{"passphraseKey", Server({{"Https", "1"}}), "passphraseKey", "(a key under a pass-phrase"},
    ListenFailureCase{"keyOfAnotherCertificate", Server({{"Https", "1"}}), "otherKey",
                      "(it is not the key of the certificate: set KeyPath"},
    ListenFailureCase{"metricsHostName", Server({{"MetricsAddr", "localhost:9465"}}), "",
                      "server: MetricsAddr = localhost:9465: \"localhost:9465\": \"localhost\" is not an IP address"},
    ListenFailureCase{"portInUseNamesTheKey", {}, "holdPort",
                      "(another process holds the port: stop it, or set another HttpPort)"},
    ListenFailureCase{"missingKey", Server({{"Https", "1"}}), "missingKey",
                      "conf/locked.key: No such file or directory"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ListenFailure,
    ::testing::ValuesIn(kListenFailureCases),
    [](const auto& info) { return std::string(info.param.name); });

// With Https 2, HTTPS that cannot start is an error of its own: HTTP serves
// on, and the metrics and the readiness probe say which server is down.
TEST(StartUp, HttpsThatCannotStartLeavesHttpServing) {
    int metricsPort = testsupport::FreePort();
    ProgramDir program(Server({{"Https", "2"}, {"CrtPath", "conf/none.crt"}, {"MetricsAddr", "127.0.0.1:" + std::to_string(metricsPort)}}),
                       &testsupport::SharedDatabase());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort())) << proc.Stderr();
    EXPECT_EQ(HttpClient(P(program.httpPort())).Request("GET", "/").status, 200);
    EXPECT_FALSE(PortOpen(P(program.httpsPort())));
    ASSERT_TRUE(proc.WaitForStderr("https not serving")) << proc.Stderr();
    EXPECT_TRUE(testsupport::Regex(R"(\d\d:\d\d:\d\d \[error\] https not serving, http goes on: server: HttpsPort: certificate .*conf/none.crt: No such file)").Search(proc.Stderr()))
        << proc.Stderr();
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(program.dir().path() / "runtime/logs")) {
        log += program.dir().Read("runtime/logs/" + f.path().filename().string());
    }
    EXPECT_NE(log.find("[ERROR]"), std::string::npos) << log;
    EXPECT_NE(log.find("https not serving, http goes on:"), std::string::npos) << log;
    ASSERT_TRUE(proc.WaitForPort(metricsPort));
    std::string page = HttpClient(P(metricsPort)).Request("GET", "/metrics").body;
    EXPECT_NE(page.find("tmr_server_up{server=\"https\"} 0\n"), std::string::npos) << page;
    EXPECT_NE(page.find("tmr_server_up{server=\"http\"} 1\n"), std::string::npos) << page;
    auto ready = HttpClient(P(program.httpPort())).Request("GET", "/readyz");
    EXPECT_EQ(ready.status, 503);
    EXPECT_EQ(ready.body, "https not serving");
    EXPECT_TRUE(proc.Running());
}

// On a pipe, standard output sits in stdio's buffer: a start-up failure on
// standard error comes after what was printed before it, never among it.
TEST(StartUp, AFailureOnAPipeFollowsTheRouteTable) {
    ProgramDir program(Server({{"RunMode", "debug"}, {"HttpPort", "0"}}), &testsupport::SharedDatabase());
    auto r = testsupport::Run("/bin/sh", {"-c", "exec \"$0\" 2>&1", program.binary()}, program.dir().dir());
    EXPECT_EQ(r.status, 1);
    auto failure = r.out.find("HttpPort = 0 in ");
    auto lastRoute = r.out.rfind("[DEBUG] ");
    ASSERT_NE(failure, std::string::npos) << r.out;
    ASSERT_NE(lastRoute, std::string::npos) << r.out;
    EXPECT_GT(failure, lastRoute) << r.out;
}

// An absolute certificate path is used as it stands.
TEST(StartUp, HttpsTakesAnAbsoluteCertificatePath) {
    testsupport::TempDir elsewhere;
    testsupport::WriteTestCertificate(elsewhere.dir() + "tmr.crt", elsewhere.dir() + "tmr.key");
    ProgramDir program(Server({{"Https", "1"}, {"CrtPath", elsewhere.dir() + "tmr.crt"}, {"KeyPath", elsewhere.dir() + "tmr.key"}}),
                       &testsupport::SharedDatabase());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpsPort())) << proc.Stderr();
    EXPECT_EQ(HttpClient(P(program.httpsPort()), true).Request("GET", "/").status, 200);
}

TEST(StartUp, ReadTimeoutClosesAStalledRequest) {
    ProgramDir program(Server({{"ReadTimeout", "1"}}), &testsupport::SharedDatabase());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort()));
    HttpClient client(P(program.httpPort()));
    auto start = std::chrono::steady_clock::now();
    // Half a request and nothing more: the server gives up after a second.
    auto res = client.Raw("GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_EQ(res.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(HttpClient(P(program.httpPort())).Request("GET", "/").status, 200);
}

// The read time-out counts from the start of each request: a connection that
// keeps asking within it stays, and one left idle after an answer is closed.
TEST(StartUp, ReadTimeoutStartsAgainWithEachRequest) {
    ProgramDir program(Server({{"ReadTimeout", "1"}}), &testsupport::SharedDatabase());
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpPort()));
    HttpClient client(P(program.httpPort()));
    ASSERT_EQ(client.Request("GET", "/").status, 200);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ASSERT_EQ(client.Request("GET", "/").status, 200);
        EXPECT_TRUE(client.ReusedConnection()) << "request " << i;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(client.Request("GET", "/").status, 200);
    EXPECT_FALSE(client.ReusedConnection());  // the idle one was closed
}

}  // namespace

namespace {

// Waits for the peer to close a connected socket; false when it is still open after `seconds`.
bool ClosedByPeer(int fd, int seconds) {
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (::poll(&p, 1, 100) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
    }
    return false;
}

// HTTPS has the read time-out of HTTP and a handshake time-out: an idle
// connection is closed before its handshake, and after it.
TEST(StartUp, HttpsClosesIdleConnections) {
    ProgramDir::Settings settings = Server({{"Https", "1"}, {"ReadTimeout", "1"}});
    ProgramDir program(settings, &testsupport::SharedDatabase());
    testsupport::WriteTestCertificate(program.dir().dir() + "conf/server.crt", program.dir().dir() + "conf/server.key");
    settings["server"]["CrtPath"] = "conf/server.crt";
    settings["server"]["KeyPath"] = "conf/server.key";
    program.WriteSettings(settings);
    ServerProcess proc(program);
    ASSERT_TRUE(proc.WaitForPort(program.httpsPort())) << proc.Stderr();

    // Connected, and not a byte of the handshake.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(P(program.httpsPort()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(ClosedByPeer(fd, 10));
    ::close(fd);

    // After the handshake, half a request and nothing more.
    HttpClient client(P(program.httpsPort()), true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Raw("GET / HTTP/1.1\r\nHost: x\r\n").status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(HttpClient(P(program.httpsPort()), true).Request("GET", "/").status, 200);
}

}  // namespace
