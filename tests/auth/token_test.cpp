/*
 * Checks how tokens are issued and verified, how claims are read by name, and the MD5 digest. The
 * current time is an argument of both GenerateToken and ParseToken, so the tests place a token
 * before, at or after its limits without waiting. Valid tokens mostly come from GenerateToken,
 * while Make signs arbitrary headers and claims for the combinations that it would not issue. A
 * table pins the exact set of faults for each token, and a separate test repeats checks on one
 * token to cover the answers kept per thread.
 */
#include "auth/token.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

#include "support/json_values.hpp"

namespace {

using auth::TokenFault;

constexpr int64_t kNow = 1800000000;
const std::string kKey = "our-key";

// Encodes as base64url without padding, the form that JWT parts use. Four bytes, for example,
// become eight characters ending in two '=' signs, and six remain after those are removed.
std::string B64(const std::string& s) {
    // Four characters for each started group of three bytes, plus one for the terminating NUL that
    // EVP_EncodeBlock writes. The resize below drops that NUL again.
    std::string out(4 * ((s.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    out.resize(static_cast<size_t>(n));
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

// A token made by hand, so that every header, claim and key can be chosen.
std::string Make(const nlohmann::json& header, const nlohmann::json& claims, const std::string& key,
                 const EVP_MD* md = EVP_sha256()) {
    // The signature covers the two encoded parts together with the dot between them, so they must
    // be joined before the HMAC is computed.
    std::string input = B64(header.dump()) + "." + B64(claims.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // The digest comes from md and not from the alg in the header. The two can therefore disagree
    // on purpose, as in the hs384SignedAsHs256 case.
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &len);
    return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

const nlohmann::json kHs256 = {{"alg", "HS256"}, {"typ", "JWT"}};
// The issuer "x" is arbitrary. The hs512OurKey case is accepted with it, so ParseToken does not
// insist on its own issuer.
nlohmann::json ClaimsExp(int64_t exp) { return {{"username", "ann"}, {"exp", exp}, {"iss", "x"}}; }

// The expected faults are a set of bits, so one token can be required to show several at once, as
// otherKeyAndExpired does.
struct TokenCase {
    const char* name;
    std::string token;
    unsigned faults;  // 0: accepted
};

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, CheckFindsExactlyTheseFaults) {
    const auto& c = GetParam();
    try {
        auth::Claims claims = auth::ParseToken(c.token, kKey, kNow);
        EXPECT_EQ(c.faults, 0u) << "accepted";
        EXPECT_EQ(claims.Username, "ann");
    } catch (const auth::TokenError& e) {
        // Compares the whole set, so an additional fault fails the test just as a missing one
        // does.
        EXPECT_EQ(e.faults(), c.faults) << e.what();
        EXPECT_EQ(e.ExpiredOnly(), c.faults == auth::kExpired);
    }
}

// The expiry second itself still counts as valid: a token issued exactly one lifetime ago is
// accepted, and one second more makes it expired. The "none" token ends in a dot, which gives it
// three parts with an empty signature, so it is judged by its algorithm and not as malformed.
const TokenCase kTokensCases[] = {
    TokenCase{"issuedNow", auth::GenerateToken("ann", kKey, kNow), 0},
    TokenCase{"expiringThisSecond", auth::GenerateToken("ann", kKey, kNow - auth::kTokenLifetimeSeconds), 0},
    TokenCase{"expiredOneSecondAgo", auth::GenerateToken("ann", kKey, kNow - auth::kTokenLifetimeSeconds - 1),
              auth::kExpired},
    TokenCase{"otherKey", auth::GenerateToken("ann", "other", kNow), auth::kSignatureInvalid},
    TokenCase{"otherKeyAndExpired", Make(kHs256, ClaimsExp(kNow - 10), "other"),
              auth::kSignatureInvalid | auth::kExpired},
    TokenCase{"empty", "", auth::kMalformed},
    TokenCase{"twoParts", B64(kHs256.dump()) + "." + B64(ClaimsExp(kNow).dump()), auth::kMalformed},
    TokenCase{"fourParts", auth::GenerateToken("ann", kKey, kNow) + ".x", auth::kMalformed},
    TokenCase{"notBase64", "a*b.c.d", auth::kMalformed},
    TokenCase{"none", B64(R"({"alg":"none"})") + "." + B64(ClaimsExp(kNow + 10).dump()) + ".", auth::kUnverifiable},
    TokenCase{"rs256", Make({{"alg", "RS256"}}, ClaimsExp(kNow + 10), kKey), auth::kUnverifiable},
    TokenCase{"algLowerCase", Make({{"alg", "hs256"}}, ClaimsExp(kNow + 10), kKey), auth::kUnverifiable},
    TokenCase{"hs512OurKey", Make({{"alg", "HS512"}}, ClaimsExp(kNow + 10), kKey, EVP_sha512()), 0},
    TokenCase{"hs384SignedAsHs256", Make({{"alg", "HS384"}}, ClaimsExp(kNow + 10), kKey, EVP_sha256()),
              auth::kSignatureInvalid},
    TokenCase{"issuedInFuture", Make(kHs256, {{"username", "ann"}, {"iat", kNow + 5}}, kKey),
              auth::kIssuedInFuture},
    TokenCase{"notYetValid", Make(kHs256, {{"username", "ann"}, {"nbf", kNow + 5}}, kKey), auth::kNotValidYet},
    TokenCase{"noExpiryNeverExpires", Make(kHs256, {{"username", "ann"}}, kKey), 0},
    TokenCase{"expiryAsText", Make(kHs256, {{"username", "ann"}, {"exp", "soon"}}, kKey), auth::kMalformed},
    TokenCase{"usernameNotText", Make(kHs256, {{"username", 5}}, kKey), auth::kMalformed}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokens,
    ::testing::ValuesIn(kTokensCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokens, IssuedClaims) {
    std::string token = auth::GenerateToken("", kKey, kNow);
    auto claims = auth::ParseToken(token, kKey, kNow);
    EXPECT_EQ(claims.Username, "");  // an empty user name is a valid token
    // The lifetime is written out as 43200 seconds, or 12 hours, so a change to the constant in
    // the code does not pass unnoticed.
    EXPECT_EQ(claims.ExpiresAt, kNow + 43200);
    EXPECT_EQ(claims.Issuer, auth::kTokenIssuer);
    EXPECT_FALSE(claims.IssuedAt.has_value());
}

// Accepted tokens are kept per thread; the kept answer must be the full check's.
TEST(Tokens, AKeptTokenStopsBeingAcceptedAfterItsExpiry) {
    std::string token = auth::GenerateToken("ann", kKey, kNow);
    int64_t exp = kNow + auth::kTokenLifetimeSeconds;
    // The repeated calls let the token be answered from the kept entry, right up to its last valid
    // second. The check at exp + 1 then shows that a kept entry does not outlive the token.
    for (int64_t at : {kNow, kNow + 1, exp}) EXPECT_EQ(auth::ParseToken(token, kKey, at).Username, "ann") << at;
    try {
        auth::ParseToken(token, kKey, exp + 1);
        ADD_FAILURE() << "accepted after its expiry";
    } catch (const auth::TokenError& e) {
        EXPECT_TRUE(e.ExpiredOnly()) << e.what();
    }
    // Under another key, or before it is valid, a kept token is checked afresh.
    std::string later = Make(kHs256, {{"username", "ann"}, {"nbf", kNow}, {"exp", kNow + 100}}, kKey);
    EXPECT_EQ(auth::ParseToken(later, kKey, kNow).Username, "ann");
    EXPECT_THROW(auth::ParseToken(later, "other", kNow), auth::TokenError);
    try {
        auth::ParseToken(later, kKey, kNow - 1);
        ADD_FAILURE() << "accepted before nbf";
    } catch (const auth::TokenError& e) {
        EXPECT_EQ(e.faults(), auth::kNotValidYet);
    }
    // The refusals above, for another key and for an earlier time, must not spoil later checks of
    // the same token. This one is made at its last valid second.
    EXPECT_EQ(auth::ParseToken(later, kKey, kNow + 100).Username, "ann");
}

// A text claim is returned as it is and a number as its decimal text, so 12 becomes "12". A
// missing name, or claims that are not an object, give an empty text and no exception.
TEST(Tokens, ClaimsByName) {
    nlohmann::json claims = {{"username", "bo"}, {"exp", 12}};
    EXPECT_EQ(auth::GetIdFromClaims("username", claims), "bo");
    EXPECT_EQ(auth::GetIdFromClaims("exp", claims), "12");
    EXPECT_EQ(auth::GetIdFromClaims("missing", claims), "");
    EXPECT_EQ(auth::GetIdFromClaims("username", nlohmann::json::array()), "");
}

TEST(Md5, LowerCaseHex) {
    EXPECT_EQ(auth::EncodeMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(auth::EncodeMD5("123456"), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(auth::EncodeMD5("饲喂"), "711fad9cccd870e43922a3fe8334ee5a");  // UTF-8 bytes
}

}  // namespace
