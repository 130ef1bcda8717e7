#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace auth {

// The login body. Keys match the fields in any case (an exact match first).
struct LoginRequest {
    int64_t id = 0;
    std::string username;
    std::string password;
    std::string CaptchaKey;
    int64_t role_id = 0;
    std::string imei;
    std::string pastureid;
    int64_t typein = 0;

    // The fields as one line, the password left out.
    std::string Describe() const;
};

struct DecodedLogin {
    LoginRequest request;
    // The body was empty, not JSON, or gave a field a value of the wrong type;
    // the fields that could be read are still filled.
    bool malformed = false;
};

DecodedLogin DecodeLogin(std::string_view body);

// Number of Unicode characters of a UTF-8 text (an invalid byte counts as one).
size_t CharacterCount(std::string_view text);

}  // namespace auth
