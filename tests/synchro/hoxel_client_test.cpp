// The outside-service client against a loopback stub.
#include "synchro/hoxel_client.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/program_dir.hpp"
#include "support/stub_http_server.hpp"
#include "synchro/sync_log.hpp"

namespace {

using testsupport::StubReply;

// Drives the client's two calls against a loopback stub and compares what was sent with what comes
// back. They report trouble in opposite ways: Send_Message1 returns the reply body, or nothing
// with the reason on standard output, while PostWithFormData returns nothing on success and the
// failure text otherwise. Each test has its own stub and options, so scripted replies, recorded
// requests and changed limits do not carry over. The slot gate is not part of the fixture, so a
// test that takes slots has to give them back.
class HoxelClient : public ::testing::Test {
protected:
    std::string Address(const std::string& path = "/hoxel-cow/api/tmr/getDorm") { return stub.baseUrl() + path; }
    testsupport::StubHttpServer stub;
    synchro::ClientOptions options;
};

TEST_F(HoxelClient, PostsJsonWithItsHeadersAndReturnsTheBodyWhateverTheStatus) {
    stub.Script("/hoxel-cow/api/tmr/getDorm", StubReply{500, R"({"status":0,"data":[]})"});
    auto body = synchro::Send_Message1(R"({"farmId":4090})", Address(), options);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, R"({"status":0,"data":[]})");
    auto seen = stub.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, "POST /hoxel-cow/api/tmr/getDorm HTTP/1.1");
    EXPECT_EQ(seen[0].body, R"({"farmId":4090})");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].Header("charset"), "UTF-8");
    EXPECT_EQ(seen[0].Header("Content-Length"), "15");
    // An Expect header would have the client wait for an interim reply before it sends the body.
    EXPECT_FALSE(seen[0].HasHeader("Expect"));
    EXPECT_FALSE(seen[0].HasHeader("Authorization"));
}

TEST_F(HoxelClient, AnUnreachableServiceGivesNoBodyAndSaysSoOnStandardOutput) {
    testing::internal::CaptureStdout();
    auto body = synchro::Send_Message1("{}", "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/x",
                                       options);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(body.has_value());
    // The first letter is left out so that the message matches with a capital or a small one.
    EXPECT_NE(out.find("onnect"), std::string::npos) << out;
}

TEST_F(HoxelClient, ASilentServiceTimesOut) {
    stub.Silent(true);
    // The stub never replies, so this limit alone ends the call, after about 0.3 seconds.
    options.totalTimeout = std::chrono::milliseconds(300);
    testing::internal::CaptureStdout();
    auto body = synchro::Send_Message1("{}", Address(), options);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(body.has_value());
    EXPECT_NE(out.find("imed out"), std::string::npos) << out;
}

// Both framings are needed: a reply with Content-Length can be turned down by its announced size,
// while a chunked one shows its size only as the data arrives.
struct CapCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool chunked;
    size_t cap;
    bool whole;  // the reply comes back
};
class ReplyCap : public HoxelClient, public ::testing::WithParamInterface<CapCase> {};
TEST_P(ReplyCap, HoldsEveryReplyToTheCap) {
    // 4094 letters and two quotes make 4096 bytes. A cap of 4096 lets the reply through, so the
    // limit is inclusive; a cap of 1024 refuses it.
    std::string big = "\"" + std::string(4094, 'x') + "\"";  // 4096 bytes
    stub.Script("/big", StubReply{200, big, GetParam().chunked});
    options.maxReplyBytes = GetParam().cap;
    testing::internal::CaptureStdout();
    auto body = synchro::Send_Message1("{}", Address("/big"), options);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(body.has_value(), GetParam().whole) << out;
    if (GetParam().whole) {
        EXPECT_EQ(body->size(), 4096u);
    } else {
        EXPECT_NE(out.find("reply larger than"), std::string::npos) << out;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, ReplyCap,
                         ::testing::Values(CapCase{"chunkedOver", true, 1024, false},
                                           CapCase{"lengthOver", false, 1024, false},
                                           CapCase{"chunkedAtCap", true, 4096, true},
                                           CapCase{"lengthAtCap", false, 4096, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// With every slot taken, a call fails at once without calling out: the pulls
// answer their failure, the push reports the text.
TEST_F(HoxelClient, BeyondItsSlotsACallFailsAtOnce) {
    // Each pass keeps its slot for as long as it lives, so they are collected here. TryEnter gives
    // an empty result once the gate is full, which ends the loop.
    std::vector<core::SlotGate::Pass> held;
    while (auto pass = synchro::OutsideServiceCalls().TryEnter()) held.push_back(std::move(pass));
    // A slot kept by an earlier call would make this count too small.
    EXPECT_EQ(held.size(), synchro::kOutsideServiceSlots);
    testing::internal::CaptureStdout();
    auto body = synchro::Send_Message1("{}", Address(), options);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(body.has_value());
    EXPECT_NE(out.find(synchro::kOutsideServiceBusy), std::string::npos) << out;
    EXPECT_EQ(synchro::PostWithFormData("POST", Address("/push"), {{"formData", "[]"}}, options),
              std::string(synchro::kOutsideServiceBusy));
    EXPECT_TRUE(stub.Requests().empty());
    // Destroying one pass frees one slot, which is enough for the next call; the other passes go
    // when the vector does.
    held.pop_back();
    EXPECT_TRUE(synchro::Send_Message1("{}", Address(), options).has_value());
}

TEST(FormData, BuildsOneTextFieldPerEntryBetweenBoundaries) {
    // The quote in the field name is escaped so that it does not end the name early, while the
    // line break inside the value goes out unchanged. The line break before a later boundary
    // belongs to the boundary, not to the value.
    EXPECT_EQ(synchro::FormDataBody({{"a\"b", "x\r\ny"}, {"formData", "{\"k\":1}"}}, "BB"),
              "--BB\r\nContent-Disposition: form-data; name=\"a\\\"b\"\r\n\r\nx\r\ny"
              "\r\n--BB\r\nContent-Disposition: form-data; name=\"formData\"\r\n\r\n{\"k\":1}"
              "\r\n--BB--\r\n");
    EXPECT_EQ(synchro::FormDataBody({}, "BB"), "--BB--\r\n");
}

TEST_F(HoxelClient, PostsTheFormItLogs) {
    synctest::LogFile log;
    stub.Script("/form", StubReply{200, R"({"status":0})"});
    auto failure = synchro::PostWithFormData("POST", Address("/form"), {{"formData", "{\"id\":7}"}}, options);
    // The text after << is evaluated only when the expectation fails, so an empty failure is not
    // dereferenced.
    EXPECT_FALSE(failure.has_value()) << *failure;

    auto seen = stub.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, "POST /form HTTP/1.1");
    std::string type = seen[0].Header("Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(type.rfind(prefix, 0), 0u) << type;
    std::string boundary = type.substr(prefix.size());
    // The boundary is read from the header that was sent and then used to rebuild the body, which
    // ties the two together. Its 60 characters stay within the 70 that the multipart standard
    // allows.
    EXPECT_EQ(boundary.size(), 60u);
    std::string expected = synchro::FormDataBody({{"formData", "{\"id\":7}"}}, boundary);
    EXPECT_EQ(seen[0].body, expected);

    // Line breaks in the form are logged as the visible characters \r\n, which keeps the whole
    // form on one log line.
    EXPECT_NE(log.Text().find("[setdata:    --" + boundary + "\\r\\nContent-Disposition: form-data; name=\"formData\""
                             "\\r\\n\\r\\n{\"id\":7}\\r\\n--" + boundary + "--\\r\\n]"),
              std::string::npos)
        << log.Text();
}

struct PushCase {
    const char* name;
    StubReply reply;
    const char* failure;  // nullptr: success
};
class PushReplies : public HoxelClient, public ::testing::WithParamInterface<PushCase> {};
TEST_P(PushReplies, FailOnlyWhenTheStatusIsOne) {
    stub.Script("/push", GetParam().reply);
    auto failure = synchro::PostWithFormData("POST", Address("/push"), {{"formData", "{}"}}, options);
    if (GetParam().failure) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(*failure, GetParam().failure);
    } else {
        EXPECT_FALSE(failure.has_value()) << *failure;
    }
}
// The fourth value of a reply is how many body bytes are sent before the connection closes. The
// refusal has 26 bytes, so 13 sent leave 13; the acceptance has 12, so 4 sent leave 8. The
// transport error wins over any status that might have arrived.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushReplies,
    ::testing::Values(PushCase{"refusedUnder200", {200, R"({"status":1,"message":"ID已存在"})"}, "ID已存在"},
                      PushCase{"refusedUnder500", {500, R"({"status":1,"message":"bad"})"}, "bad"},
                      PushCase{"fractionDropped", {200, R"({"status":1.5,"message":"x"})"}, "x"},
                      PushCase{"numberMessage", {200, R"({"status":1,"message":12.5})"}, "12.5"},
                      PushCase{"bigNumberMessage", {200, R"({"status":1,"message":1e21})"}, "1000000000000000000000"},
                      PushCase{"nullMessage", {200, R"({"status":1,"message":null})"}, ""},
                      PushCase{"noMessage", {200, R"({"status":1})"}, ""},
                      PushCase{"statusTwo", {200, R"({"status":2,"message":"x"})"}, nullptr},
                      PushCase{"statusText", {200, R"({"status":"1","message":"x"})"}, nullptr},
                      PushCase{"noStatus", {200, R"({"message":"x"})"}, nullptr},
                      PushCase{"noBody", {200, ""}, nullptr},
                      PushCase{"page", {502, "<html>bad gateway</html>"}, nullptr},
                      PushCase{"notAnObject", {200, "[1]"}, nullptr},
                      PushCase{"chunked", {200, R"({"status":1,"message":"chunked"})", true}, "chunked"},
                      // Broken off mid-reply: a failure whatever arrived.
                      PushCase{"refusalCutOff", {200, R"({"status":1,"message":"x"})", false, 13},
                               "transfer closed with 13 bytes remaining to read"},
                      PushCase{"acceptanceCutOff", {200, R"({"status":0})", false, 4},
                               "transfer closed with 8 bytes remaining to read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoxelClient, APushThatCannotBeSentFailsWithTheTransportError) {
    auto failure = synchro::PostWithFormData(
        "POST", "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/push", {{"formData", "{}"}}, options);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("onnect"), std::string::npos) << *failure;
    // A space is not allowed in an HTTP method, so this push has to fail before any request
    // reaches the stub.
    failure = synchro::PostWithFormData("PO ST", Address("/push"), {}, options);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(stub.Requests().empty());
}

}  // namespace
