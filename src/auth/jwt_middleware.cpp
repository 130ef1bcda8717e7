/*
 * Lets a request through only if its "token" header parses, storing the user name before the next
 * handler runs; otherwise it writes a refusal and aborts the chain.
 */
#include "auth/jwt_middleware.hpp"

#include <nlohmann/json.hpp>

#include "auth/token.hpp"
#include "core/json_writer.hpp"
#include "core/reply_codes.hpp"

namespace auth {

namespace {

void Refuse(http::Context& c, int code) {
    std::string body = "{\"code\":";
    core::json::AppendInt(body, code);
    body += ",\"data\":null,\"msg\":";
    core::json::AppendString(body, "登录超时");
    body += '}';
    // HTTP stays 200 and the message is the same for a missing, expired or invalid token; only
    // "code" tells them apart.
    c.Data(200, core::json::kContentType, std::move(body));
    c.reply().code = code;
    c.Abort();
}

}  // namespace

http::Handler JWT() {
    return [](http::Context& c) {
        std::string token = c.Header("token");
        if (token.empty()) return Refuse(c, core::INVALID_PARAMS);
        auth::Claims claims;
        try {
            claims = auth::ParseToken(token);
        } catch (const auth::TokenError& err) {
            return Refuse(c, err.ExpiredOnly() ? core::ERROR_AUTH_CHECK_TOKEN_TIMEOUT : core::ERROR_AUTH_CHECK_TOKEN_FAIL);
        }
        c.Set("jwt_username", claims.Username);
        c.Next();
    };
}

}  // namespace auth
