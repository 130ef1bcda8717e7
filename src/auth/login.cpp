/*
 * Answers the logins, the user info, the logout and the openid exchange. Both logins decode the
 * body before they enter the request frame, check the field lengths, verify the user in a step and
 * then answer with a token. A step that throws ends in the shared failure reply with the status
 * and code given to that step. The decoder's `malformed` flag goes along with the login answers:
 * the checks still run on the fields that could be read, but the HTTP status becomes 400.
 */
#include "auth/login.hpp"

#include <nlohmann/json.hpp>


#include "auth/login_request.hpp"
#include "auth/token.hpp"
#include "auth/user_checks.hpp"
#include "auth/wechat.hpp"
#include "boundary/body_budget.hpp"
#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/reply_codes.hpp"
#include "http/envelope.hpp"

namespace auth {

namespace {

constexpr size_t kMaxFieldCharacters = 100;

// A body that did not decode answers with HTTP 400, whatever the handler writes.
void Answer(boundary::Request& rq, bool malformed, int status, int code, const nlohmann::ordered_json& payload,
            http::KeyOrder order = http::KeyOrder::Sorted) {
    rq.Answer(status, code, payload, order);
    // Must follow rq.Answer to override its status. Code and payload stay, so a malformed body
    // with a wrong password gives 400 with ERROR_AUTH.
    if (malformed) rq.context().Status(400);
}

// The failure answer of the logins: the step's status and code with its text.
boundary::FailureReply AnswerFailure(const bool& malformed) {
    // Holds a reference, so the flag must outlive the frame's run; both logins keep `decoded` as a
    // local declared before Handle. A temporary would dangle.
    return [&malformed](boundary::Request& rq, const boundary::StepFailed& failure) {
        Answer(rq, malformed, failure.Status(), failure.Code(), failure.what());
    };
}

void CheckLength(std::vector<http::ValidationError>& errors, nlohmann::ordered_json& objects, const char* key,
                 const std::string& value, bool showValue) {
    // Characters count, not bytes: 100 Chinese characters of 3 bytes each (300 bytes) pass, 101 do
    // not.
    if (CharacterCount(value) <= kMaxFieldCharacters) return;
    const char* message = "最长为100字符";
    errors.push_back({key, message});
    nlohmann::ordered_json failure;
    failure["Message"] = message;
    failure["Key"] = key;
    failure["Name"] = key;
    failure["Field"] = "";
    failure["Tmpl"] = "";
    // With showValue false the key is still there but empty, which keeps a rejected password out
    // of the reply.
    failure["Value"] = showValue ? value : std::string();
    failure["LimitValue"] = kMaxFieldCharacters;
    objects.push_back(std::move(failure));
}

// False (and the reply written) when a field is too long.
bool FieldsFit(boundary::Request& rq, const DecodedLogin& decoded, bool checkPassword) {
    const LoginRequest& r = decoded.request;
    std::vector<http::ValidationError> errors;
    nlohmann::ordered_json objects = nlohmann::ordered_json::array();
    CheckLength(errors, objects, "username", r.username, true);
    // Off for the device login, which does not use the password.
    if (checkPassword) CheckLength(errors, objects, "password", r.password, false);
    if (errors.empty()) return true;
    http::MarkErrors(errors);
    // Inserted order keeps the keys of each object as CheckLength set them, where the default
    // would sort them.
    Answer(rq, decoded.malformed, 500, core::ERROR_ADD_FAIL, objects, http::KeyOrder::Inserted);
    return false;
}

void AnswerToken(boundary::Request& rq, const DecodedLogin& decoded) {
    std::string token =
        rq.Step(500, core::ERROR_AUTH_TOKEN, [&] { return auth::GenerateToken(decoded.request.username); });
    Answer(rq, decoded.malformed, 200, core::SUCCESS, {{"token", token}});
}

}  // namespace

void Auth(http::Context& c) {
    DecodedLogin decoded = DecodeLogin(boundary::ReadBudgetedBody(c).text);
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const LoginRequest& r = decoded.request;
            if (!FieldsFit(rq, decoded, true)) return;
            // Two ways to fail: a throw answers with status 500 and the step's code, while a false
            // result is a plain mismatch, answered with 200 and ERROR_AUTH.
            bool match = rq.Step(500, core::ERROR_AUTH_CHECK_TOKEN_FAIL,
                                 [&] { return user_service::User{r.username, r.password}.Check(); });
            if (!match) return Answer(rq, decoded.malformed, 200, core::ERROR_AUTH, "用户名或密码错误");
            AnswerToken(rq, decoded);
        },
        AnswerFailure(decoded.malformed));
}

void AuthLogin(http::Context& c) {
    DecodedLogin decoded = DecodeLogin(boundary::ReadBudgetedBody(c).text);
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            const LoginRequest& r = decoded.request;
            // Describe leaves the password out. The line is written before the length check, so
            // rejected requests show up too.
            core::WriteOut("++++++++++++++++ " + r.Describe() + "\n");
            if (!FieldsFit(rq, decoded, false)) return;
            // No result is tested here, so only a throw keeps the login from reaching the token.
            rq.Step(500, core::ERROR_AUTH_CHECK_TOKEN_FAIL, [&] { CheckUserFace(r.username, r.imei, r.typein); });
            AnswerToken(rq, decoded);
        },
        AnswerFailure(decoded.malformed));
}

void GetUserinfo(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        // The name was stored by the token check; without one an empty name is looked up. No info
        // found is answered as null.
        auto info = GetUserInfo(c.Get("jwt_username").value_or(""));
        rq.Answer(200, core::SUCCESS, info ? *info : nlohmann::ordered_json());
    });
}

void UserLogout(http::Context& c) {
    boundary::Handle(c, [](boundary::Request& rq) {
        // A constant reply: nothing is looked up and no login state is changed here.
        rq.Answer(200, core::SUCCESS, {{"name", ""}, {"avatar", ""}, {"introduction", ""}});
    });
}

void GetOpenID(http::Context& c) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            std::string openid = SendWxAuthAPI(c.Param("code"));
            rq.Answer(200, core::SUCCESS, {{"openid", openid}});
        },
        // A failed exchange is answered as a success that names the failure.
        [](boundary::Request& rq, const boundary::StepFailed& failure) {
            rq.reply().Response(200, core::SUCCESS, {{"err", std::string("openid 获取失败 :") + failure.what()}});
        });
}

}  // namespace auth
