#pragma once

#include <string_view>

#include "http/context.hpp"

namespace http {

inline constexpr std::string_view kAllowMethods = "POST, GET, OPTIONS, PUT, DELETE, UPDATE";
inline constexpr std::string_view kAllowHeaders =
    "Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, session, "
    "X_Requested_With, Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, "
    "X-CustomHeader, Keep-Alive, User-Agent, X-Requested-With, If-Modified-Since, Cache-Control, "
    "Content-Type, Pragma";
inline constexpr std::string_view kExposeHeaders =
    "Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, Cache-Control, "
    "Content-Language, Content-Type, Expires, Last-Modified, Pragma, FooBar";

// With an "Origin": the CORS reply headers and the stored "content-type";
// every OPTIONS request is answered here with "Options Request!", so no
// preflight ever reaches a route or the token check.
Handler Cors();

}  // namespace http
