/*
 * Checks the JSON bodies ReplyContext writes into a plain Reply, with no server running, and the
 * texts core::GetMsg gives for reply codes. A table drives Response and compares whole bodies as
 * text, so member order and escaping count too. The form and raw variants run one after the other
 * on a single Reply.
 */
#include "http/envelope.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/reply_codes.hpp"

#include "support/json_values.hpp"

namespace {

struct EnvelopeCase {
    int status;
    // Only picks the msg text; the body's own code member is the status. So 200 with 10006 gives
    // "code":200, and 12345 falls back to "fail".
    int code;
    nlohmann::ordered_json payload;
    std::string body;
};
class Envelope : public ::testing::TestWithParam<EnvelopeCase> {};
TEST_P(Envelope, CarriesTheStatusAndTheCodeText) {
    http::Reply reply;
    http::ReplyContext(reply).Response(GetParam().status, GetParam().code, GetParam().payload);
    EXPECT_EQ(reply.status, GetParam().status);
    EXPECT_EQ(reply.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(reply.body, GetParam().body);
    EXPECT_TRUE(reply.written);
}
const EnvelopeCase kEnvelopeCases[] = {
    EnvelopeCase{200, 10006, {{"id", 1}}, R"({"code":200,"data":{"id":1},"msg":"新增对象失败"})"},
    EnvelopeCase{500, 20001, nullptr, R"({"code":500,"data":null,"msg":"Token鉴权失败"})"},
    EnvelopeCase{200, 12345, "x", R"({"code":200,"data":"x","msg":"fail"})"},
    EnvelopeCase{200, 500, "<b>", R"({"code":200,"data":"\u003cb\u003e","msg":"fail"})"},
    EnvelopeCase{400, 400, nullptr, R"({"code":400,"data":null,"msg":"请求参数错误"})"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Envelope,
    ::testing::ValuesIn(kEnvelopeCases));

TEST(Envelope, FormVariantAndRawPayload) {
    http::Reply reply;
    http::ReplyContext(reply).ResponseEq(200, 500, 1, "text");
    EXPECT_EQ(reply.body, R"({"code":200,"errorNo":1,"message":"fail","results":"text","success":1})");
    // Replaces the body left by the call before, and puts the text in as JSON, not as a quoted
    // string.
    http::ReplyContext(reply).ResponseRaw(200, 200, R"([{"a":1}])");
    EXPECT_EQ(reply.body, R"({"code":200,"data":[{"a":1}],"msg":"ok"})");
}

TEST(ReplyCodes, EveryCodeHasItsText) {
    EXPECT_EQ(core::MsgFlags.size(), 17u);
    EXPECT_EQ(core::GetMsg(200), "ok");
    EXPECT_EQ(core::GetMsg(20004), "Token错误");
    EXPECT_EQ(core::GetMsg(-1), "fail");
}

}  // namespace
