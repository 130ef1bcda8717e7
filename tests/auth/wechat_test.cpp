/*
 * Runs the code-for-openid exchange against a local stub HTTP server and checks both sides of it:
 * the request line that goes out and the text or openid that comes back. The fixture points the
 * exchange at its own stub with a short timeout, and each test first sets the stub's reply, then
 * calls Exchange for a success or Failure for an error text. The parameterised suites reuse that
 * fixture for reply contents and for the reply size cap. The remaining tests cover the limit on
 * concurrent calls and keep the app secret out of transport error texts.
 */
#include "auth/wechat.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/error.hpp"
#include "core/setting.hpp"
#include "support/program_dir.hpp"
#include "support/stub_http_server.hpp"

namespace {

class WxExchange : public ::testing::Test {
protected:
    void SetUp() override {
        // The blank here and the ampersand in the secret are deliberate: unescaped, they would
        // break the request line or split the query.
        setting::AppSetting.WxAppId = "app id";
        setting::AppSetting.WxAppSecret = "s&cret";
        options.baseUrl = stub.baseUrl();
        options.totalTimeout = std::chrono::milliseconds(500);
    }
    std::string Exchange(const std::string& code) { return auth::SendWxAuthAPI(code, options); }
    // Turns a thrown core::Error into its text. The fixed "no failure" marks an exchange that
    // succeeded, so a prefix check on it fails; exceptions of other types escape and fail the
    // test.
    std::string Failure(const std::string& code) {
        try {
            Exchange(code);
        } catch (const core::Error& e) {
            return e.what();
        }
        return "no failure";
    }
    testsupport::StubHttpServer stub;
    auth::WxExchangeOptions options;
};

TEST_F(WxExchange, SendsEscapedQueryValuesInOrder) {
    stub.Answer(R"({"openid":"oX1","session_key":"k","unionid":"u"})");
    EXPECT_EQ(Exchange("a&b#c d"), "oX1");
    ASSERT_EQ(stub.RequestLines().size(), 1u);
    // The whole line is compared, so order counts as well as escaping: the code "a&b#c d" must
    // arrive as a%26b%23c%20d, with the blank as %20 and not as a plus sign.
    EXPECT_EQ(stub.RequestLines()[0],
              "GET /sns/jscode2session?appid=app%20id&secret=s%26cret&js_code=a%26b%23c%20d"
              "&grant_type=authorization_code HTTP/1.1");
}

struct AnswerCase {
    const char* name;
    const char* body;
    const char* error;  // the start of the error text
};
class WxAnswers : public WxExchange, public ::testing::WithParamInterface<AnswerCase> {};
TEST_P(WxAnswers, FailWithTheirText) {
    stub.Answer(GetParam().body);
    std::string err = Failure("c");
    // rfind with position 0 can only match at the start, so this is a prefix test; the parser's
    // message goes on after the part given here.
    EXPECT_EQ(err.rfind(GetParam().error, 0), 0u) << err;
}
INSTANTIATE_TEST_SUITE_P(Cases, WxAnswers,
                         ::testing::Values(AnswerCase{"errmsg", R"({"errcode":40029,"errmsg":"invalid code"})",
                                                      "invalid code"},
                                           AnswerCase{"empty", "{}", "openid为空"},
                                           AnswerCase{"nullOpenid", R"({"openid":null})", "openid为空"},
                                           AnswerCase{"notJson", "<html>", "[json.exception.parse_error"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WxCapCase {
    const char* name;
    bool chunked;
    std::size_t cap;
    const char* error;  // the start of the failure
};
class WxReplyCap : public WxExchange, public ::testing::WithParamInterface<WxCapCase> {};
// A reply past the cap stops the transfer, whatever its transfer encoding.
TEST_P(WxReplyCap, HoldsEveryReplyToTheCap) {
    // The body is 11 + 4080 + 2 = 4093 bytes, which lies between the two caps used: over 1024 and
    // under 8192. Under the cap the reply is parsed and its errmsg of x characters becomes the
    // failure.
    std::string big = R"({"errmsg":")" + std::string(4080, 'x') + R"("})";
    stub.Script("/sns/jscode2session?appid=app%20id&secret=s%26cret&js_code=c&grant_type=authorization_code",
                testsupport::StubReply{200, big, GetParam().chunked});
    options.maxReplyBytes = GetParam().cap;
    std::string err = Failure("c");
    EXPECT_EQ(err.rfind(GetParam().error, 0), 0u) << err.substr(0, 100);
}
INSTANTIATE_TEST_SUITE_P(Cases, WxReplyCap,
                         ::testing::Values(WxCapCase{"chunkedOver", true, 1024, "reply larger than 1024 bytes"},
                                           WxCapCase{"lengthOver", false, 1024, "reply larger than 1024 bytes"},
                                           WxCapCase{"chunkedUnder", true, 8192, "xxxx"},
                                           WxCapCase{"lengthUnder", false, 8192, "xxxx"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With every slot taken, an exchange fails at once without calling out.
TEST_F(WxExchange, BeyondItsSlotsAnExchangeFailsAtOnce) {
    stub.Answer(R"({"openid":"oX1"})");
    // Each pass occupies its slot for as long as it lives, so the vector keeps them taken until
    // TryEnter yields an empty one.
    std::vector<core::SlotGate::Pass> held;
    while (auto pass = auth::WxExchangeCalls().TryEnter()) held.push_back(std::move(pass));
    EXPECT_EQ(held.size(), auth::kWxExchangeSlots);
    EXPECT_EQ(Failure("c"), auth::kWxExchangeBusy);
    EXPECT_TRUE(stub.RequestLines().empty());
    // Destroying one pass frees one slot, which is enough for the next exchange to go through.
    held.pop_back();
    EXPECT_EQ(Exchange("c"), "oX1");
}

TEST_F(WxExchange, TransportFailuresNeverShowTheSecret) {
    options.baseUrl = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    std::string refused = Failure("c");
    EXPECT_NE(refused, "no failure");
    // Only "cret" is searched for, because escaping turns the secret into s%26cret and this tail
    // is the same in both forms.
    EXPECT_EQ(refused.find("cret"), std::string::npos) << refused;

    options.baseUrl = stub.baseUrl();
    stub.Silent(true);
    auto start = std::chrono::steady_clock::now();
    std::string silent = Failure("c");
    // The timeout is 500 ms; three seconds leaves room for a slow machine and still catches a call
    // that ignores it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // Leaving off the first letter accepts both "Timed out" and "timed out".
    EXPECT_NE(silent.find("imed out"), std::string::npos) << silent;
    EXPECT_EQ(silent.find("cret"), std::string::npos) << silent;
}

}  // namespace
