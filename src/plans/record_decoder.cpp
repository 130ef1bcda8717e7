/*
 * Reads single JSON values into typed fields, matches keys to field names and parses whole bodies.
 * The readers share one rule: null succeeds and leaves the target as it was, while a value of the
 * wrong type returns false without changing it.
 */
#include "plans/record_decoder.hpp"

#include <strings.h>

#include <cmath>
#include <limits>

#include "core/json_depth.hpp"

namespace plans::record_json {

bool ReadText(const Json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool ReadInt(const Json& v, int64_t& out) {
    if (v.is_null()) return true;
    // Unsigned first: is_number_integer() is true for unsigned values too.
    if (v.is_number_unsigned()) {
        // Compared as unsigned before the cast, since a larger value would not fit into int64_t.
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        out = static_cast<int64_t>(v.get<uint64_t>());
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        // 2.0 and 1e3 are whole numbers written as floats; 2.5 is a fraction.
        double d = v.get<double>();
        // The bound lies just below 2^63, about 9.223e18, so the cast stays in range. NaN fails
        // the first test because it is unequal to itself, and infinity fails the second.
        if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    return false;
}

bool ReadFloat(const Json& v, double& out) {
    if (v.is_null()) return true;
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
}

// An exact match anywhere wins over one that ignores case: with names "Id" and "ID", key "ID"
// gives 1 and key "id" gives 0.
int MatchField(const std::vector<std::string>& names, const std::string& key) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The sizes must agree first, as strncasecmp only looks at the key's length and would let
        // "id" match "Idx".
        if (names[i].size() == key.size() && strncasecmp(names[i].c_str(), key.c_str(), key.size()) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<Json> ParseBody(std::string_view body) {
    // The depth is checked on the raw text, before the parser builds nested values from it.
    if (core::NestsTooDeep(body)) return std::nullopt;
    Json doc = Json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

}  // namespace plans::record_json
