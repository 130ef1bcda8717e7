#include "auth/login.hpp"


#include "auth/login_request.hpp"
#include "auth/token.hpp"
#include "auth/user_checks.hpp"
#include "auth/wechat.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "http/envelope.hpp"

namespace auth {

namespace {

constexpr size_t kMaxFieldCharacters = 100;

// A body that did not decode answers with HTTP 400, whatever the handler writes.
class LoginReply {
public:
    LoginReply(http::Context& c, bool malformed) : c_(c), reply_(c.reply()), malformed_(malformed) {}
    void Response(int status, int code, const nlohmann::ordered_json& payload,
                  app::KeyOrder order = app::KeyOrder::Sorted) {
        reply_.Response(status, code, payload, order);
        if (malformed_) c_.Status(400);
    }

private:
    http::Context& c_;
    app::ReplyContext reply_;
    bool malformed_;
};

void CheckLength(std::vector<app::ValidationError>& errors, nlohmann::ordered_json& objects, const char* key,
                 const std::string& value, bool showValue) {
    if (CharacterCount(value) <= kMaxFieldCharacters) return;
    const char* message = "最长为100字符";
    errors.push_back({key, message});
    nlohmann::ordered_json failure;
    failure["Message"] = message;
    failure["Key"] = key;
    failure["Name"] = key;
    failure["Field"] = "";
    failure["Tmpl"] = "";
    failure["Value"] = showValue ? value : std::string();
    failure["LimitValue"] = kMaxFieldCharacters;
    objects.push_back(std::move(failure));
}

// False (and the reply written) when a field is too long.
bool FieldsFit(LoginReply& reply, const LoginRequest& r, bool checkPassword) {
    std::vector<app::ValidationError> errors;
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    CheckLength(errors, objects, "username", r.username, true);
    if (checkPassword) CheckLength(errors, objects, "password", r.password, false);
    if (errors.empty()) return true;
    app::MarkErrors(errors);
    reply.Response(500, e::ERROR_ADD_FAIL, objects, app::KeyOrder::Inserted);
    return false;
}

void AnswerToken(LoginReply& reply, const std::string& username) {
    std::string token;
    try {
        token = util::GenerateToken(username);
    } catch (const std::exception& err) {
        return reply.Response(500, e::ERROR_AUTH_TOKEN, err.what());
    }
    reply.Response(200, e::SUCCESS, {{"token", token}});
}

}  // namespace

void Auth(http::Context& c) {
    auto decoded = DecodeLogin(c.Body());
    LoginReply reply(c, decoded.malformed);
    const LoginRequest& r = decoded.request;
    if (!FieldsFit(reply, r, true)) return;
    bool match = false;
    try {
        match = user_service::User{r.username, r.password}.Check();
    } catch (const std::exception& err) {
        return reply.Response(500, e::ERROR_AUTH_CHECK_TOKEN_FAIL, err.what());
    }
    if (!match) return reply.Response(200, e::ERROR_AUTH, "用户名或密码错误");
    AnswerToken(reply, r.username);
}

void AuthLogin(http::Context& c) {
    auto decoded = DecodeLogin(c.Body());
    LoginReply reply(c, decoded.malformed);
    const LoginRequest& r = decoded.request;
    core::WriteOut("++++++++++++++++ " + r.Describe() + "\n");
    if (!FieldsFit(reply, r, false)) return;
    try {
        CheckUserFace(r.username, r.imei, r.typein);
    } catch (const std::exception& err) {
        return reply.Response(500, e::ERROR_AUTH_CHECK_TOKEN_FAIL, err.what());
    }
    AnswerToken(reply, r.username);
}

void GetUserinfo(http::Context& c) {
    auto info = GetUserInfo(c.Get("jwt_username").value_or(""));
    app::ReplyContext(c.reply()).Response(200, e::SUCCESS, info ? *info : nlohmann::ordered_json());
}

void UserLogout(http::Context& c) {
    app::ReplyContext(c.reply()).Response(200, e::SUCCESS, {{"name", ""}, {"avatar", ""}, {"introduction", ""}});
}

void GetOpenID(http::Context& c) {
    nlohmann::ordered_json payload;
    try {
        payload["openid"] = SendWxAuthAPI(c.Param("code"));
    } catch (const std::exception& err) {
        payload["err"] = std::string("openid 获取失败 :") + err.what();
    }
    app::ReplyContext(c.reply()).Response(200, e::SUCCESS, payload);
}

}  // namespace auth
