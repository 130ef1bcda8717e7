// Large results of the query endpoints, a failure late in one, and a client
// that goes while its statement runs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "query_endpoints_fixture.hpp"

namespace {

using querytest::json;
using querytest::Query;

// Results large enough to leave from a temporary file: the same bytes, the
// same head (with its length) as a small one, and the connection goes on.
struct LargeCase {
    const char* name;
    const char* returntype;
    int pagecount;
    int rows;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }
class LargeResults : public Query, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeResults, KeepTheirBytes) {
    const auto& c = GetParam();
    const bool rowArrays = std::string(c.returntype) == "listlist";
    std::string rows;
    for (int n = 1; n <= c.rows; ++n) {
        if (n > 1) rows += ',';
        const std::string s = "\"r" + std::to_string(n) + "\"";
        rows += rowArrays ? "[" + std::to_string(n) + "," + s + "]" : R"({"n":)" + std::to_string(n) + R"(,"s":)" + s + "}";
    }
    std::string data = rowArrays ? R"({"code":0,"columnsname":["n","s"],"list":[)" + rows + "]"
                                 : R"({"code":0,"list":[)" + rows + "]";
    if (c.pagecount > 0) {
        data += R"(,"message":"ok","pageNum":1,"pageSize":)" + std::to_string(c.pagecount) + R"(,"pages":1,"total":)";
    } else {
        data += R"(,"message":"ok","pageSize":0,"total":)";
    }
    data += std::to_string(c.rows) + "}";
    const std::string expected = R"({"code":200,"data":)" + data + R"(,"msg":"ok"})";

    testsupport::HttpClient client(Port());
    for (int round = 0; round < 2; ++round) {
        auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                                R"({"name":"manyRows","parammaps":{"most":)" + std::to_string(c.rows) +
                                    R"(},"pagecount":)" + std::to_string(c.pagecount) + R"(,"returntype":")" +
                                    c.returntype + R"("})");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
        EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
        ASSERT_EQ(r.body.size(), expected.size());
        EXPECT_TRUE(r.body == expected) << r.body.substr(0, 200);
        if (round == 1) {
            EXPECT_TRUE(client.ReusedConnection());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeResults,
                         ::testing::Values(LargeCase{"allRows", "map", 0, 60000}, LargeCase{"onePage", "map", 60000, 60000},
                                           LargeCase{"rowArrays", "listlist", 60000, 60000},
                                           LargeCase{"small", "map", 0, 3}, LargeCase{"smallRowArrays", "listlist", 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure that comes after many rows were read is answered as a failure,
// whole, and the connection serves the next request.
TEST_F(Query, AFailureLateInALargeResultIsAnsweredAsOne) {
    testsupport::HttpClient client(Port());
    auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                            R"({"name":"lateFailure","parammaps":{"at":50000}})");
    ASSERT_EQ(r.status, 200);
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail") << r.body.substr(0, 200);
    EXPECT_EQ(env["data"], "Error 1644: late failure") << r.body.substr(0, 200);
    auto next = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                               R"({"name":"echo1","parammaps":{"a":"next"}})");
    EXPECT_EQ(json::parse(next.body)["data"]["list"].dump(), R"([{"a":"next"}])");
}

// A client that goes while its statement runs leaves nothing running on the
// database: the statement is killed as one past its time-out would be.
TEST_F(Query, TheStatementOfAClientThatWentIsKilled) {
    // Anchored at the statement's start: this count's own text, still listed a
    // moment on the connection of the count before, does not count.
    const std::string running =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(%) AS hangupProbe'";
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string body = R"({"name":"sleepHang","parammaps":{"s":30}})";
        std::string request = "POST /authdata/GetDataByName HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n";
        for (const auto& [name, value] : testsupport::TokenOnly()) request += name + ": " + value + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        for (int i = 0; i < 100 && Value(running) == "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(Value(running), "1");
        if (reset) {
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
        // Far less than the statement's 30 s: it is gone, not run to its end.
        for (int i = 0; i < 200 && Value(running) != "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Value(running), "0");
    }
}

}  // namespace
