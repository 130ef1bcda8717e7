#include "auth/token.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <nlohmann/json.hpp>

namespace {

using util::TokenFault;

constexpr int64_t kNow = 1800000000;
const std::string kKey = "our-key";

std::string B64(const std::string& s) {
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
    std::string input = B64(header.dump()) + "." + B64(claims.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
         input.size(), mac, &len);
    return input + "." + B64(std::string(reinterpret_cast<char*>(mac), len));
}

const nlohmann::json kHs256 = {{"alg", "HS256"}, {"typ", "JWT"}};
nlohmann::json ClaimsExp(int64_t exp) { return {{"username", "ann"}, {"exp", exp}, {"iss", "x"}}; }

struct TokenCase {
    const char* name;
    std::string token;
    unsigned faults;  // 0: accepted
};

class Tokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(Tokens, CheckFindsExactlyTheseFaults) {
    const auto& c = GetParam();
    try {
        util::Claims claims = util::ParseToken(c.token, kKey, kNow);
        EXPECT_EQ(c.faults, 0u) << "accepted";
        EXPECT_EQ(claims.Username, "ann");
    } catch (const util::TokenError& e) {
        EXPECT_EQ(e.faults(), c.faults) << e.what();
        EXPECT_EQ(e.ExpiredOnly(), c.faults == util::kExpired);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Tokens,
    ::testing::Values(
        TokenCase{"issuedNow", util::GenerateToken("ann", kKey, kNow), 0},
        TokenCase{"expiringThisSecond", util::GenerateToken("ann", kKey, kNow - util::kTokenLifetimeSeconds), 0},
        TokenCase{"expiredOneSecondAgo", util::GenerateToken("ann", kKey, kNow - util::kTokenLifetimeSeconds - 1),
                  util::kExpired},
        TokenCase{"otherKey", util::GenerateToken("ann", "other", kNow), util::kSignatureInvalid},
        TokenCase{"otherKeyAndExpired", Make(kHs256, ClaimsExp(kNow - 10), "other"),
                  util::kSignatureInvalid | util::kExpired},
        TokenCase{"empty", "", util::kMalformed},
        TokenCase{"twoParts", B64(kHs256.dump()) + "." + B64(ClaimsExp(kNow).dump()), util::kMalformed},
        TokenCase{"fourParts", util::GenerateToken("ann", kKey, kNow) + ".x", util::kMalformed},
        TokenCase{"notBase64", "a*b.c.d", util::kMalformed},
        TokenCase{"none", B64(R"({"alg":"none"})") + "." + B64(ClaimsExp(kNow + 10).dump()) + ".", util::kUnverifiable},
        TokenCase{"rs256", Make({{"alg", "RS256"}}, ClaimsExp(kNow + 10), kKey), util::kUnverifiable},
        TokenCase{"algLowerCase", Make({{"alg", "hs256"}}, ClaimsExp(kNow + 10), kKey), util::kUnverifiable},
        TokenCase{"hs512OurKey", Make({{"alg", "HS512"}}, ClaimsExp(kNow + 10), kKey, EVP_sha512()), 0},
        TokenCase{"hs384SignedAsHs256", Make({{"alg", "HS384"}}, ClaimsExp(kNow + 10), kKey, EVP_sha256()),
                  util::kSignatureInvalid},
        TokenCase{"issuedInFuture", Make(kHs256, {{"username", "ann"}, {"iat", kNow + 5}}, kKey),
                  util::kIssuedInFuture},
        TokenCase{"notYetValid", Make(kHs256, {{"username", "ann"}, {"nbf", kNow + 5}}, kKey), util::kNotValidYet},
        TokenCase{"noExpiryNeverExpires", Make(kHs256, {{"username", "ann"}}, kKey), 0},
        TokenCase{"expiryAsText", Make(kHs256, {{"username", "ann"}, {"exp", "soon"}}, kKey), util::kMalformed},
        TokenCase{"usernameNotText", Make(kHs256, {{"username", 5}}, kKey), util::kMalformed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tokens, IssuedClaims) {
    std::string token = util::GenerateToken("", kKey, kNow);
    auto claims = util::ParseToken(token, kKey, kNow);
    EXPECT_EQ(claims.Username, "");  // an empty user name is a valid token
    EXPECT_EQ(claims.ExpiresAt, kNow + 43200);
    EXPECT_EQ(claims.Issuer, util::kTokenIssuer);
    EXPECT_FALSE(claims.IssuedAt.has_value());
}

// Accepted tokens are kept per thread; the kept answer must be the full check's.
TEST(Tokens, AKeptTokenStopsBeingAcceptedAfterItsExpiry) {
    std::string token = util::GenerateToken("ann", kKey, kNow);
    int64_t exp = kNow + util::kTokenLifetimeSeconds;
    for (int64_t at : {kNow, kNow + 1, exp}) EXPECT_EQ(util::ParseToken(token, kKey, at).Username, "ann") << at;
    try {
        util::ParseToken(token, kKey, exp + 1);
        ADD_FAILURE() << "accepted after its expiry";
    } catch (const util::TokenError& e) {
        EXPECT_TRUE(e.ExpiredOnly()) << e.what();
    }
    // Under another key, or before it is valid, a kept token is checked afresh.
    std::string later = Make(kHs256, {{"username", "ann"}, {"nbf", kNow}, {"exp", kNow + 100}}, kKey);
    EXPECT_EQ(util::ParseToken(later, kKey, kNow).Username, "ann");
    EXPECT_THROW(util::ParseToken(later, "other", kNow), util::TokenError);
    try {
        util::ParseToken(later, kKey, kNow - 1);
        ADD_FAILURE() << "accepted before nbf";
    } catch (const util::TokenError& e) {
        EXPECT_EQ(e.faults(), util::kNotValidYet);
    }
    EXPECT_EQ(util::ParseToken(later, kKey, kNow + 100).Username, "ann");
}

TEST(Tokens, ClaimsByName) {
    nlohmann::json claims = {{"username", "bo"}, {"exp", 12}};
    EXPECT_EQ(util::GetIdFromClaims("username", claims), "bo");
    EXPECT_EQ(util::GetIdFromClaims("exp", claims), "12");
    EXPECT_EQ(util::GetIdFromClaims("missing", claims), "");
    EXPECT_EQ(util::GetIdFromClaims("username", nlohmann::json::array()), "");
}

TEST(Md5, LowerCaseHex) {
    EXPECT_EQ(util::EncodeMD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(util::EncodeMD5("123456"), "e10adc3949ba59abbe56e057f20f883e");
    EXPECT_EQ(util::EncodeMD5("饲喂"), "711fad9cccd870e43922a3fe8334ee5a");  // UTF-8 bytes
}

}  // namespace
