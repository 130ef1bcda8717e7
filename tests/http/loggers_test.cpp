// The request logger's line: its fixed widths, the latency's three decimals
// (rounded as "%.3f" rounds the double, ties included) and the 511-byte
// limit of the fields before the path.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/loggers.hpp"

namespace {

struct LineCase {
    int status;
    long long ns;
    std::string ip;
    std::string method;
    std::string path;
    std::string line;
};

class RequestLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RequestLine, KeepsItsLayout) {
    const auto& tc = GetParam();
    EXPECT_EQ(http::RequestLine("2026/12/16 - 09:32:15", tc.status, std::chrono::nanoseconds(tc.ns), tc.ip, tc.method,
                                tc.path),
              tc.line);
}

const std::string kHead = "[HTTP] 2026/12/16 - 09:32:15 | ";

INSTANTIATE_TEST_SUITE_P(
    Table, RequestLine,
    ::testing::Values(
        LineCase{200, 812, "127.0.0.1", "GET", "/static/bench.txt",
                 kHead + "200 |         812ns |       127.0.0.1 | GET     \"/static/bench.txt\"\n"},
        LineCase{404, 1500, "::1", "POST", "/no/such", kHead + "404 |      1.500µs |             ::1 | POST    \"/no/such\"\n"},
        LineCase{200, 999999, "10.0.0.2", "OPTIONS", "/a", kHead + "200 |    999.999µs |        10.0.0.2 | OPTIONS \"/a\"\n"},
        LineCase{200, 1234567, "10.0.0.2", "PROPFIND", "/", kHead + "200 |       1.235ms |        10.0.0.2 | PROPFIND \"/\"\n"},
        // Ties of the exact value: the double's own side decides.
        LineCase{200, 1000500, "1.2.3.4", "GET", "/", kHead + "200 |       1.000ms |         1.2.3.4 | GET     \"/\"\n"},
        LineCase{200, 2000500, "1.2.3.4", "GET", "/", kHead + "200 |       2.001ms |         1.2.3.4 | GET     \"/\"\n"},
        LineCase{200, 4000500, "1.2.3.4", "GET", "/", kHead + "200 |       4.000ms |         1.2.3.4 | GET     \"/\"\n"},
        LineCase{200, 999999999, "1.2.3.4", "GET", "/", kHead + "200 |    1000.000ms |         1.2.3.4 | GET     \"/\"\n"},
        LineCase{5, 61000000000LL, "1.2.3.4", "GET", "/", kHead + "  5 |       61.000s |         1.2.3.4 | GET     \"/\"\n"},
        LineCase{1000, 0, "", "", "", kHead + "1000 |           0ns |                 |         \"\"\n"},
        // A forwarded address of 600 bytes: the fields stop at 511 bytes, the path follows whole.
        LineCase{200, 812, std::string(600, '9'), "GET", "/p",
                 (kHead + "200 |         812ns | " + std::string(600, '9')).substr(0, 511) + "\"/p\"\n"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
