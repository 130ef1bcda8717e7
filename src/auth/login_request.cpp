#include "auth/login_request.hpp"

#include <strings.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"

namespace auth {

namespace {

enum class Kind { Text, Integer };

struct Field {
    const char* key;
    Kind kind;
    std::string LoginRequest::*text = nullptr;
    int64_t LoginRequest::*integer = nullptr;
};

const Field kFields[] = {
    {"id", Kind::Integer, nullptr, &LoginRequest::id},
    {"username", Kind::Text, &LoginRequest::username},
    {"password", Kind::Text, &LoginRequest::password},
    {"CaptchaKey", Kind::Text, &LoginRequest::CaptchaKey},
    {"role_id", Kind::Integer, nullptr, &LoginRequest::role_id},
    {"imei", Kind::Text, &LoginRequest::imei},
    {"pastureid", Kind::Text, &LoginRequest::pastureid},
    {"typein", Kind::Integer, nullptr, &LoginRequest::typein},
};

const Field* FindField(const std::string& key) {
    for (const auto& f : kFields) {
        if (key == f.key) return &f;
    }
    for (const auto& f : kFields) {
        if (strcasecmp(key.c_str(), f.key) == 0) return &f;
    }
    return nullptr;
}

// False when the value does not fit the field; null leaves the field as it is.
bool Assign(LoginRequest& r, const Field& f, const nlohmann::ordered_json& v) {
    if (v.is_null()) return true;
    if (f.kind == Kind::Text) {
        if (!v.is_string()) return false;
        r.*f.text = v.get<std::string>();
        return true;
    }
    // Unsigned first: is_number_integer() holds for both, and a value above
    // the 64-bit range must be refused rather than wrapped.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
        r.*f.integer = static_cast<int64_t>(v.get<uint64_t>());
        return true;
    }
    if (v.is_number_integer()) {
        r.*f.integer = v.get<int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        // 1e2 is a whole number written as a float; 1.5 is not.
        double d = v.get<double>();
        if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return false;
        r.*f.integer = static_cast<int64_t>(d);
        return true;
    }
    return false;
}

}  // namespace

DecodedLogin DecodeLogin(std::string_view body) {
    DecodedLogin out;
    // Body order matters: of two keys naming one field, the later wins.
    if (core::NestsTooDeep(body)) {
        out.malformed = true;
        return out;
    }
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        out.malformed = true;
        return out;
    }
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const Field* f = FindField(it.key());
        if (f && !Assign(out.request, *f, it.value())) out.malformed = true;
    }
    return out;
}

std::string LoginRequest::Describe() const {
    std::string s = "{id:" + std::to_string(id);
    s += " username:" + username;
    s += " CaptchaKey:" + CaptchaKey;
    s += " role_id:" + std::to_string(role_id);
    s += " imei:" + imei;
    s += " pastureid:" + pastureid;
    s += " typein:" + std::to_string(typein);
    s += '}';
    return s;
}

size_t CharacterCount(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        size_t k = 1;
        while (k < len && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
        i += k == len ? len : 1;  // an invalid sequence counts one per byte
    }
    return n;
}

}  // namespace auth
