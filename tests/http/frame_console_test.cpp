// The console lines the real server prints for every request.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/frame_fixture.hpp"
#include "support/http_client.hpp"
#include "support/regex.hpp"
#include "support/server_suite.hpp"

namespace {

using frametest::kCorsFields;
using testsupport::HttpClient;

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

    const testsupport::Regex url(R"(/static/js/app\.js\?n=(\d+))");
    const std::string keys = "   map[content-type:application/json] ";
    const testsupport::Regex request(R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 200 \| +[0-9.]+(ns|µs|ms|s) \| )"
                             R"(      127\.0\.0\.1 \| GET     "/static/js/app\.js")");
    std::istringstream in(server.process->Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<int> seen;
    int keyLines = 0;
    int requestLines = 0;
    std::vector<std::string> m;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (url.Match(line, &m)) {
            seen.insert(std::stoi(m[1]));
        } else if (line == keys) {
            ++keyLines;
        } else if (request.Match(line)) {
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

// A refused token is answered on the io thread, and reads as it always has:
// the same bytes, and the same three console lines in their order.
TEST(ConsoleLines, TokenRefusalAnswersAndPrintsAsEver) {
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    std::string wire = testsupport::WireExchange(
        port,
        "POST /authdata/GetDataByName?x=1 HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\ntoken: forged.token.here\r\n"
        "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_EQ(wire, "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Type: application/json; charset=utf-8\r\n" + kCorsFields +
                        "Connection: close\r\nContent-Length: 47\r\n\r\n{\"code\":20001,\"data\":null,\"msg\":\"登录超时\"}");
    server.process->Stop();

    std::istringstream in(server.process->Stdout());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    auto at = std::find(lines.begin(), lines.end(), "/authdata/GetDataByName?x=1");
    ASSERT_NE(at, lines.end()) << server.process->Stdout();
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_TRUE(testsupport::Regex(R"(\[HTTP\] \d{4}/\d\d/\d\d - \d\d:\d\d:\d\d \| 200 \| +[0-9.]+(ns|µs|ms|s) \| )"
                                                   R"(      127\.0\.0\.1 \| POST    "/authdata/GetDataByName")").Match(at[1]))
        << at[1];
    EXPECT_EQ(at[2], "   map[content-type:application/json] ");
}

}  // namespace
