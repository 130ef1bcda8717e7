// The token parser and verifier, as the token check runs it on the "token"
// header: segments, base64url, the header and claims JSON, the claim kinds,
// the algorithm, the signature and the time claims, and the per-thread cache
// of tokens that verified. A failure is a TokenError and nothing else; a
// token issued for a name verifies and gives the name back.
//
// Input: a byte for the mode (a token to check, or a name to issue a token
// for), then the bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/token.hpp"

namespace {

constexpr const char* kKey = "fuzz-secret";
constexpr int64_t kNow = 1700000000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        // Names come from the database or a parsed login body: valid UTF-8.
        if (!nlohmann::json::accept("\"" + text + "\"") || text.find('"') != std::string::npos ||
            text.find('\\') != std::string::npos) {
            return 0;
        }
        std::string token = auth::GenerateToken(text, kKey, kNow);
        for (int i = 0; i < 2; ++i) {  // the second check is answered from the cache
            auth::Claims claims = auth::ParseToken(token, kKey, kNow + 60);
            if (claims.Username != text) std::abort();
        }
        try {
            auth::ParseToken(token, kKey, kNow + auth::kTokenLifetimeSeconds + 1);
            std::abort();
        } catch (const auth::TokenError& e) {
            if (!e.ExpiredOnly()) std::abort();
        }
        return 0;
    }
    for (int64_t now : {kNow, int64_t{0}}) {
        try {
            auth::Claims claims = auth::ParseToken(text, kKey, now);
            auth::GetIdFromClaims("username", nlohmann::json{{"username", claims.Username}});
        } catch (const auth::TokenError&) {
            // Refused with the token check's code.
        }
    }
    return 0;
}
