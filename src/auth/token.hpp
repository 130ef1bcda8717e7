#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/error.hpp"

namespace auth {

// The faults a token check can find; a check succeeds only with none.
enum TokenFault : unsigned {
    kMalformed = 1u << 0,
    kUnverifiable = 1u << 1,      // an algorithm other than HS256/384/512
    kSignatureInvalid = 1u << 2,
    kExpired = 1u << 3,
    kIssuedInFuture = 1u << 4,
    kNotValidYet = 1u << 5,
};

class TokenError : public core::Error {
public:
    TokenError(unsigned faults, const std::string& text) : core::Error(text), faults_(faults) {}
    unsigned faults() const { return faults_; }
    // True when the token is well-formed and correctly signed and only its expiry has passed.
    bool ExpiredOnly() const { return faults_ == kExpired; }

private:
    unsigned faults_;
};

struct Claims {
    std::string Username;                 // "username"
    std::optional<int64_t> ExpiresAt;     // "exp"
    std::optional<int64_t> IssuedAt;      // "iat"
    std::optional<int64_t> NotBefore;     // "nbf"
    std::string Issuer;                   // "iss"
    std::string Audience, Id, Subject;    // "aud", "jti", "sub": never issued

    // The standard-claims test at `now` (Unix seconds): the faults found.
    unsigned Valid(int64_t now) const;
    bool VerifyExpiresAt(int64_t now) const { return !ExpiresAt || now <= *ExpiresAt; }
    bool VerifyIssuedAt(int64_t now) const { return !IssuedAt || now >= *IssuedAt; }
    bool VerifyNotBefore(int64_t now) const { return !NotBefore || now >= *NotBefore; }
    bool VerifyIssuer(const std::string& iss) const { return Issuer == iss; }
    bool VerifyAudience(const std::string& aud) const { return Audience == aud; }
};

inline constexpr const char* kTokenIssuer = "tmr-feeding-server";
inline constexpr int64_t kTokenLifetimeSeconds = 12 * 60 * 60;

// Issues a token for the user name under the key (the JwtSecret setting when not given).
std::string GenerateToken(const std::string& username);
std::string GenerateToken(const std::string& username, const std::string& key, int64_t now);

// Checks signature and claims; throws TokenError with the faults found.
Claims ParseToken(const std::string& token);
Claims ParseToken(const std::string& token, const std::string& key, int64_t now);

// The default text form of the named claim, empty when absent or when `claims` is not an object.
std::string GetIdFromClaims(const std::string& name, const nlohmann::json& claims);

// 32 lower-case hexadecimal digits of the MD5 digest of the text's bytes.
std::string EncodeMD5(const std::string& text);

}  // namespace auth
