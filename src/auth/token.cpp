/*
 * Issues and checks HMAC-signed JSON Web Tokens, with two small helpers for claim text and MD5
 * digests. A token is three base64url parts joined by dots, and its signature covers the first two
 * exactly as they are spelled. GenerateToken builds and signs that text; ParseToken asks the cache
 * of verified tokens first and on a miss decodes, reads the claims, tests dates and signature, and
 * caches the result. The signing contexts and the cache belong to one thread and one key at a
 * time, so they need no lock. A refused token ends in TokenError with its fault bits, a failing
 * OpenSSL call while signing in a plain core::Error.
 */
#include "auth/token.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/setting.hpp"

namespace auth {

namespace {

constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Turns three bytes into four characters and writes no "=" padding. The reserved size is exact: 1
// byte gives 6 / 3 = 2 characters, 2 bytes give 10 / 3 = 3, and 3 bytes give 14 / 3 = 4.
std::string Base64UrlEncode(const unsigned char* data, size_t n) {
    std::string out;
    out.reserve((n * 4 + 2) / 3);
    size_t i = 0;
    // Written as i + 2 < n because n - 2 would wrap around for n below 2.
    for (; i + 2 < n; i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
        out += kB64Url[v & 63];
    }
    // One byte left over needs two characters and two bytes need three; the bits missing at the
    // low end are zero.
    if (i + 1 == n) {
        unsigned v = data[i] << 16;
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
    } else if (i + 2 == n) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += kB64Url[(v >> 18) & 63];
        out += kB64Url[(v >> 12) & 63];
        out += kB64Url[(v >> 6) & 63];
    }
    return out;
}

std::string Base64UrlEncode(const std::string& s) {
    return Base64UrlEncode(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Unpadded base64url (trailing "=" tolerated); nullopt on any other character.
std::optional<std::string> Base64UrlDecode(std::string_view s) {
    while (!s.empty() && s.back() == '=') s.remove_suffix(1);
    // A remainder of one character carries six bits, too few for a byte, so no encoder produces
    // such a length.
    if (s.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(s.size() * 3 / 4);
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '-') v = 62;
        else if (c == '_') v = 63;
        else return std::nullopt;
        // At most 12 bits are pending at a time, so older ones may fall off the top of acc. For
        // "QQ", acc becomes 16 * 64 + 16 = 1040 with 12 bits pending; 1040 >> 4 = 65 gives "A" and
        // 4 bits stay unused.
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// The HMAC-SHA2 family: the only algorithms that verify under our key.
enum class Hmac { kNone = -1, kSha256 = 0, kSha384 = 1, kSha512 = 2 };

// Exact, case-sensitive names only. The enum values index both ctx_ and kDigests in MacContexts,
// so the three orders must agree.
Hmac HmacOf(const std::string& alg) {
    if (alg == "HS256") return Hmac::kSha256;
    if (alg == "HS384") return Hmac::kSha384;
    if (alg == "HS512") return Hmac::kSha512;
    return Hmac::kNone;
}

// This thread's HMAC contexts, prepared with the key: OpenSSL's one-shot HMAC()
// looks the implementation up and sets the key on every call.
class MacContexts {
public:
    MacContexts() = default;
    // The contexts are raw pointers freed by the destructor; a copy would free them a second time.
    MacContexts(const MacContexts&) = delete;
    MacContexts& operator=(const MacContexts&) = delete;
    ~MacContexts() { Reset(); }

    // Makes one context per algorithm on first use and keeps it for later calls. h must not be
    // kNone: its -1 would become a huge index. ParseToken refuses that value before it signs.
    std::string Sign(Hmac h, const std::string& key, std::string_view input) {
        // Each context holds the key it was prepared with, so a new key discards all three, not
        // just the one needed now.
        if (key != key_) {
            Reset();
            key_ = key;
        }
        auto i = static_cast<size_t>(h);
        bool fresh = ctx_[i] == nullptr;
        if (fresh) ctx_[i] = NewContext();
        EVP_MAC_CTX* ctx = ctx_[i];
        unsigned char mac[EVP_MAX_MD_SIZE];
        size_t len = 0;
        bool ok;
        // A context that finished a MAC has to be initialised again before new input. The first
        // time this sets digest and key; later a null key restarts it with what it already holds.
        if (fresh) {
            static const char* const kDigests[] = {"SHA256", "SHA384", "SHA512"};
            OSSL_PARAM params[] = {
                OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(kDigests[i]), 0),
                OSSL_PARAM_construct_end()};
            // An empty key is still a key: OpenSSL wants a pointer for it.
            static const unsigned char kEmpty = 0;
            const auto* k = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
            ok = EVP_MAC_init(ctx, k, key.size(), params) == 1;
        } else {
            ok = EVP_MAC_init(ctx, nullptr, 0, nullptr) == 1;  // the key set before
        }
        ok = ok && EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1 &&
             EVP_MAC_final(ctx, mac, &len, sizeof mac) == 1;
        // A context that failed is discarded, so the next call prepares a new one instead of
        // relying on a key that may not have been set.
        if (!ok) {
            EVP_MAC_CTX_free(ctx_[i]);
            ctx_[i] = nullptr;
            throw core::Error("token signing failed");
        }
        return std::string(reinterpret_cast<char*>(mac), len);
    }

private:
    // Throws before the caller stores anything, so the slot in ctx_ stays null and counts as fresh
    // next time.
    static EVP_MAC_CTX* NewContext() {
        static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);  // kept for the process
        EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
        if (!ctx) throw core::Error("token signing failed");
        return ctx;
    }
    void Reset() {
        for (auto*& c : ctx_) {
            EVP_MAC_CTX_free(c);
            c = nullptr;
        }
    }

    std::string key_;
    std::array<EVP_MAC_CTX*, 3> ctx_{};
};

// One set of contexts per thread, as a context carries the state of the MAC in progress; the set
// is freed when the thread ends.
std::string Sign(Hmac h, const std::string& key, std::string_view input) {
    thread_local MacContexts contexts;
    return contexts.Sign(h, key, input);
}

// This thread's tokens that verified, with their claims, under the key they
// verified with. An entry is used only while its claims still hold (it is
// dropped at its expiry), so the cache never accepts a token that a full
// check would refuse.
class VerifiedTokens {
public:
    static constexpr size_t kSize = 32;

    // Compares the hash first to spare most string comparisons, but the full token text decides.
    // The pointer leads into entries_ and holds only until Add reuses that slot, so the caller
    // copies the claims at once.
    const Claims* Find(const std::string& token, const std::string& key, int64_t now) {
        if (key != key_) return nullptr;
        size_t h = std::hash<std::string>{}(token);
        for (auto& e : entries_) {
            if (e.used && e.hash == h && e.token == token) {
                // Time has moved on since the entry was added: a token with exp 1000 is still
                // served at 1000 but released at 1001, and the null result sends ParseToken
                // through the full check, which reports the fault.
                if (e.claims.Valid(now) == 0) return &e.claims;
                e.used = false;  // the full check answers
                return nullptr;
            }
        }
        return nullptr;
    }

    // Entries verified under another key prove nothing under this one, so a key change voids them
    // all before the new one goes in.
    void Add(const std::string& token, const std::string& key, const Claims& claims) {
        if (key != key_) {
            for (auto& e : entries_) e.used = false;
            key_ = key;
        }
        // Slots are reused in turn, whether or not they were read lately: the 33rd token added
        // replaces the first.
        Entry& e = entries_[next_];
        next_ = (next_ + 1) % kSize;
        e.used = true;
        e.hash = std::hash<std::string>{}(token);
        e.token = token;
        e.claims = claims;
    }

private:
    struct Entry {
        bool used = false;
        size_t hash = 0;
        std::string token;
        Claims claims;
    };
    std::string key_;
    std::array<Entry, kSize> entries_{};
    size_t next_ = 0;
};

VerifiedTokens& Verified() {
    thread_local VerifiedTokens tokens;
    return tokens;
}

// The header every token of ours carries, base64url-encoded: read without a JSON parse.
constexpr std::string_view kIssuedHeader = "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9";

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

[[noreturn]] void Fail(unsigned faults, const std::string& text) { throw TokenError(faults, text); }

// A numeric date claim: whole JSON numbers only.
std::optional<int64_t> DateClaim(const nlohmann::json& claims, const char* name) {
    // Null counts as absent, and Valid then skips that date. A fraction, a text or a boolean falls
    // through to Fail.
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
    Fail(kMalformed, std::string("token is malformed: claim ") + name + " is not a whole number");
}

// Absent and null both give an empty text, so callers cannot tell them from a claim that is really
// empty.
std::string TextClaim(const nlohmann::json& claims, const char* name) {
    auto it = claims.find(name);
    if (it == claims.end() || it->is_null()) return {};
    if (!it->is_string()) Fail(kMalformed, std::string("token is malformed: claim ") + name + " is not a text");
    return it->get<std::string>();
}

// Joins the texts in a fixed order: kSignatureInvalid | kExpired = 4 + 8 = 12 gives "signature is
// invalid, token is expired".
std::string FaultText(unsigned faults) {
    std::string text;
    auto add = [&](unsigned f, const char* t) {
        if (!(faults & f)) return;
        if (!text.empty()) text += ", ";
        text += t;
    };
    add(kMalformed, "token is malformed");
    add(kUnverifiable, "token is unverifiable");
    add(kSignatureInvalid, "signature is invalid");
    add(kExpired, "token is expired");
    add(kIssuedInFuture, "token used before issued");
    add(kNotValidYet, "token is not valid yet");
    return text;
}

}  // namespace

// Collects all date faults instead of stopping at the first, which ExpiredOnly relies on. The
// limits are inclusive and without leeway: exp 1000 passes at 1000 and fails at 1001, while iat or
// nbf 1001 fails at 1000.
unsigned Claims::Valid(int64_t now) const {
    unsigned faults = 0;
    if (!VerifyExpiresAt(now)) faults |= kExpired;
    if (!VerifyIssuedAt(now)) faults |= kIssuedInFuture;
    if (!VerifyNotBefore(now)) faults |= kNotValidYet;
    return faults;
}

std::string GenerateToken(const std::string& username) {
    return GenerateToken(username, setting::AppSetting.JwtSecret, NowSeconds());
}

// With now = 1000 the token carries exp 1000 + 43200 = 44200. No "iat" or "nbf" is written, so
// those tests pass for tokens issued here.
std::string GenerateToken(const std::string& username, const std::string& key, int64_t now) {
    nlohmann::json claims = {{"username", username}, {"exp", now + kTokenLifetimeSeconds}, {"iss", kTokenIssuer}};
    // Keep kIssuedHeader in step with this text: ParseToken skips decoding the header only when
    // the encoded part equals that constant.
    std::string input = Base64UrlEncode(std::string(R"({"alg":"HS256","typ":"JWT"})"));
    input += '.';
    // dump() throws a JSON exception when the user name is not valid UTF-8.
    input += Base64UrlEncode(claims.dump());
    std::string mac = Sign(Hmac::kSha256, key, input);
    input += '.';
    input += Base64UrlEncode(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
    return input;
}

Claims ParseToken(const std::string& token) { return ParseToken(token, setting::AppSetting.JwtSecret, NowSeconds()); }

// Faults of form or algorithm throw at once, alone; date and signature faults are gathered and
// thrown together.
Claims ParseToken(const std::string& token, const std::string& key, int64_t now) {
    VerifiedTokens& verified = Verified();
    if (const Claims* known = verified.Find(token, key, now)) return *known;
    // Exactly two dots are required: "a.b" and "a.b.c.d" both fail here.
    auto dot1 = token.find('.');
    auto dot2 = dot1 == std::string::npos ? std::string::npos : token.find('.', dot1 + 1);
    if (dot2 == std::string::npos || token.find('.', dot2 + 1) != std::string::npos) {
        Fail(kMalformed, "token contains an invalid number of segments");
    }
    std::string_view headerPart = std::string_view(token).substr(0, dot1);
    bool ours = headerPart == kIssuedHeader;
    // For our own header an empty text stands in, so the null test below still covers all three
    // parts.
    auto headerText = ours ? std::optional<std::string>(std::string()) : Base64UrlDecode(headerPart);
    auto claimsText = Base64UrlDecode(std::string_view(token).substr(dot1 + 1, dot2 - dot1 - 1));
    auto signature = Base64UrlDecode(std::string_view(token).substr(dot2 + 1));
    if (!headerText || !claimsText || !signature) Fail(kMalformed, "token is malformed: bad base64url");

    // Depth is measured on the raw text, before the parser would have to follow the nesting.
    if ((!ours && core::NestsTooDeep(*headerText)) || core::NestsTooDeep(*claimsText)) {
        Fail(kMalformed, "token is malformed: not a JSON object");
    }
    nlohmann::json header = ours ? nlohmann::json::object() : core::ParseJson(*headerText, false);
    nlohmann::json body = core::ParseJson(*claimsText, false);
    if (!header.is_object() || !body.is_object()) Fail(kMalformed, "token is malformed: not a JSON object");

    Claims claims;
    claims.Username = TextClaim(body, "username");
    claims.Issuer = TextClaim(body, "iss");
    claims.Subject = TextClaim(body, "sub");
    claims.Id = TextClaim(body, "jti");
    // Unlike the other text claims, an audience of another type, such as a list, is left empty and
    // not refused.
    if (auto aud = body.find("aud"); aud != body.end() && aud->is_string()) claims.Audience = aud->get<std::string>();
    claims.ExpiresAt = DateClaim(body, "exp");
    claims.IssuedAt = DateClaim(body, "iat");
    claims.NotBefore = DateClaim(body, "nbf");

    // The key is always ours; only the HMAC-SHA2 family can verify under it.
    Hmac h = Hmac::kSha256;
    // The header merely picks one of three digests; a missing or non-text "alg" ends as kNone.
    if (!ours) {
        auto alg = header.find("alg");
        h = alg != header.end() && alg->is_string() ? HmacOf(alg->get<std::string>()) : Hmac::kNone;
    }
    if (h == Hmac::kNone) Fail(kUnverifiable, "token is unverifiable: signing method is not accepted");

    // Held back until the signature is compared, so ExpiredOnly is true only for a token whose
    // signature matched.
    unsigned faults = claims.Valid(now);
    std::string expected = Sign(h, key, std::string_view(token).substr(0, dot2));
    // The sizes must match first, since CRYPTO_memcmp reads that many bytes from both sides. Its
    // running time does not show where they differ.
    if (expected.size() != signature->size() ||
        CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0) {
        faults |= kSignatureInvalid;
    }
    if (faults) Fail(faults, FaultText(faults));
    verified.Add(token, key, claims);
    return claims;
}

// A string comes back without quotes, other values as their JSON text: 42 gives "42" and null
// gives "null".
std::string GetIdFromClaims(const std::string& name, const nlohmann::json& claims) {
    if (!claims.is_object()) return {};
    auto it = claims.find(name);
    if (it == claims.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

std::string EncodeMD5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // High half first, so the byte 0x0f becomes "0f" and the 16 bytes give 32 digits.
    for (unsigned i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace auth
