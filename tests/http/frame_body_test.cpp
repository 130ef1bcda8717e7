// Bodies the real server refuses, from the head or past their route's limit,
// and the memory large bodies leave behind.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "auth/token.hpp"
#include "http/frame_fixture.hpp"
#include "support/http_client.hpp"
#include "support/server_suite.hpp"

namespace {

using frametest::FrameTest;
using testsupport::HttpClient;

struct HeadCase {
    std::string name;
    std::string head;    // the request's head; its body is never sent
    std::string status;  // the answer's status line
    std::string body;    // a text the answer holds
};

class RefusedFromTheHead : public FrameTest, public ::testing::WithParamInterface<HeadCase> {};

// A body that may not come is refused from the head alone: no "100 Continue",
// nothing of it read or spooled, and the connection closed after the answer.
TEST_P(RefusedFromTheHead, BeforeTheBodyIsRead) {
    const auto& tc = GetParam();
    std::string wire = testsupport::WireExchange(Port(), tc.head);
    EXPECT_EQ(wire.rfind(tc.status, 0), 0u) << wire;
    EXPECT_NE(wire.find(tc.body), std::string::npos) << wire;
    EXPECT_EQ(wire.find("100 Continue"), std::string::npos) << wire;
}

std::string Head(const std::string& target, const std::string& fields) {
    return "POST " + target + " HTTP/1.1\r\nHost: a\r\n" + fields + "\r\n";
}

const std::string kNoToken = "{\"code\":400,\"data\":null,\"msg\":\"登录超时\"}";

const HeadCase kRefusedFromTheHeadCases[] = {
    HeadCase{"noToken", Head("/authdata/GetDataByName", "Content-Type: application/json\r\nContent-Length: 16000000\r\n"),
             "HTTP/1.1 200 OK", kNoToken},
    HeadCase{"noTokenExpectingContinue",
             Head("/authdata/GetDataByName",
                  "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 16000000\r\n"),
             "HTTP/1.1 200 OK", kNoToken},
    HeadCase{"badToken",
             Head("/authdata/GetDataByName", "token: a.b.c\r\nContent-Type: application/json\r\nContent-Length: 9000\r\n"),
             "HTTP/1.1 200 OK", "登录超时"},
    HeadCase{"formWithoutToken",
             Head("/authdata/uploads", "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 900000000\r\n"),
             "HTTP/1.1 200 OK", kNoToken},
    HeadCase{"chunkedWithoutToken",
             Head("/authdata/uploads", "Content-Type: multipart/form-data; boundary=b\r\nTransfer-Encoding: chunked\r\n"),
             "HTTP/1.1 200 OK", kNoToken},
    // With a token: an upload past its route's size setting is refused as it arrives.
    HeadCase{"imageOverItsLimit",
             Head("/authdata/uploaderimage", "token: " + testsupport::TokenOnly()[0].second +
                                                 "\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                                                 "Content-Length: 300000000\r\n"),
             "HTTP/1.1 413", "413"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFromTheHead,
    ::testing::ValuesIn(kRefusedFromTheHeadCases),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

struct BodyCase {
    std::string name;
    std::string target;
    bool token;
    std::string contentType;
    std::size_t bytes;
    bool sendBody;  // else the head alone: the answer must come before the body
    int status;     // 0: anything but 413
};

class BodyLimit : public FrameTest, public ::testing::WithParamInterface<BodyCase> {};

// Beyond its route's limit a body is refused with 413 as soon as its length
// is known, and the connection closes.
TEST_P(BodyLimit, RefusedBeyondTheRouteLimit) {
    const auto& tc = GetParam();
    std::string head = "POST " + tc.target + " HTTP/1.1\r\nHost: a\r\nContent-Type: " + tc.contentType + "\r\n";
    if (tc.token) head += "token: " + auth::GenerateToken("ann", "test-secret", std::time(nullptr)) + "\r\n";
    HttpClient client(Port());
    testsupport::HttpResponse res;
    if (tc.bytes == 0) {
        // Chunked, 2 MiB in chunks of 64 KiB: the limit counts what arrives.
        std::string body;
        std::string chunk(64 * 1024, ' ');
        for (int i = 0; i < 32; ++i) body += "10000\r\n" + chunk + "\r\n";
        res = client.Raw(head + "Transfer-Encoding: chunked\r\n\r\n" + body + "0\r\n\r\n");
    } else {
        std::string body = tc.sendBody ? "{}" + std::string(tc.bytes - 2, ' ') : "";
        res = client.Raw(head + "Content-Length: " + std::to_string(tc.bytes) + "\r\n\r\n" + body);
    }
    if (tc.status == 0) {
        EXPECT_NE(res.status, 413) << res.body.substr(0, 200);
        EXPECT_NE(res.status, 0);
    } else {
        EXPECT_EQ(res.status, tc.status);
        EXPECT_EQ(res.body, "413 Request Entity Too Large");
        EXPECT_EQ(res.Header("Connection"), "close");
    }
}

constexpr std::size_t kMiB = 1u << 20;

const BodyCase kBodyLimitDecision16[] = {
    BodyCase{"LoginTwoMiB", "/auth", false, "application/json", 2 * kMiB, false, 413},
    BodyCase{"LoginTwoMiBChunked", "/auth", false, "application/json", 0, true, 413},
    BodyCase{"LoginOneMiB", "/auth", false, "application/json", kMiB, true, 0},
    BodyCase{"OpenGroupTwoMiB", "/thi/GetDataByName", false, "application/json", 2 * kMiB, false, 413},
    BodyCase{"TokenRoute17MiB", "/authdata/GetDataByName", true, "application/json", 17 * kMiB, false, 413},
    BodyCase{"TokenRoute16MiB", "/authdata/GetDataByName", true, "application/json", 16 * kMiB, true, 0}};

INSTANTIATE_TEST_SUITE_P(
    Decision16, BodyLimit,
    ::testing::ValuesIn(kBodyLimitDecision16),
    [](const auto& info) { return info.param.name; });

long RssKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Large bodies leave no large process behind: after eight parallel bodies
// of 16 MiB the server's resident memory comes back to near where it was.
TEST(Memory, ComesBackAfterLargeBodies) {
    testsupport::RunningServer server;
    auto port = static_cast<unsigned short>(server.Port());
    ASSERT_NE(testsupport::PostWithToken(port, "/authdata/GetDataByName", R"({"name":"none"})").status, 0);
    long before = RssKiB(server.process->Pid());
    ASSERT_GT(before, 0);
    std::string body = R"({"name":"none","pad":")";
    body += std::string(16 * kMiB - body.size() - 2, 'p');
    body += "\"}";
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&] { EXPECT_EQ(testsupport::PostWithToken(port, "/authdata/GetDataByName", body).status, 200); });
    }
    for (auto& c : clients) c.join();
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's allocator keeps freed blocks in its quarantine (256 MB)
    // and is never trimmed: the resident size tells nothing about the server's.
    GTEST_SKIP() << "resident memory under AddressSanitizer";
#endif
    long after = RssKiB(server.process->Pid());
    for (int i = 0; i < 50 && after > before + 64 * 1024; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = RssKiB(server.process->Pid());
    }
    EXPECT_LE(after, before + 64 * 1024) << "before " << before << " KiB";
}

}  // namespace
