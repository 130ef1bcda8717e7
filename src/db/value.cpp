/*
 * Converts a database value to the type a caller asks for, and prints values and parameters. The
 * Optional specializations do the converting and answer nothing when it fails; the As
 * specializations call them and throw instead. Whole numbers are tried exactly through ToInt64
 * before falling back to a double. ToText passes texts through and leaves numbers and bools to the
 * JSON writer, while ParamText masks secret parameters.
 */
#include "db/value.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/json_writer.hpp"
#include "db/row_view.hpp"

namespace db {

std::optional<int64_t> Value::ToInt64() const {
    switch (kind()) {
        case Kind::Int: return AsInt();
        case Kind::Uint:
            if (AsUint() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                return static_cast<int64_t>(AsUint());
            return std::nullopt;
        case Kind::Text: {
            const std::string& s = AsText();
            int64_t v = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // The whole text has to be used up: "12" gives 12, while "12.5", "12abc" and the empty
            // text give nothing.
            if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
            return v;
        }
        default: return std::nullopt;
    }
}

template <>
std::optional<double> Value::Optional<double>() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(AsInt());
        case Kind::Uint: return static_cast<double>(AsUint());
        case Kind::Double: return AsDouble();
        case Kind::Bool: return AsBool() ? 1.0 : 0.0;
        case Kind::Text: {
            const std::string& s = AsText();
            double v = 0;
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // std::from_chars also reads "inf" and "nan", which the finite check turns down.
            if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
            return v;
        }
        default: return std::nullopt;
    }
}

template <>
std::optional<int64_t> Value::Optional<int64_t>() const {
    // The exact attempt has to come first: 9007199254740993 read through a double would come back
    // as 9007199254740992.
    if (auto whole = ToInt64()) return whole;  // exact, beyond 2^53 too
    if (kind() == Kind::Bool) return AsBool() ? 1 : 0;
    // Only doubles and texts take this way: "2.7" fails ToInt64, reads as 2.7 and is cut to 2. An
    // unsigned value above the int64_t range gets nothing here instead of being rounded.
    std::optional<double> d = kind() == Kind::Double || kind() == Kind::Text ? Optional<double>() : std::nullopt;
    // Cut toward zero, within the range where a double converts exactly.
    if (!d || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(*d);
}

template <>
std::optional<std::string> Value::Optional<std::string>() const {
    // NULL has to be caught here, since ToText would make it an empty text that looks like a real
    // value.
    if (IsNull()) return std::nullopt;
    return ToText();
}

void Value::ThrowNoConversion(const char* type) const {
    // The message carries the value itself, with NULL spelled out because its text form is empty.
    throw core::Error(std::string("the value read is not ") + type + ": " + (IsNull() ? std::string("NULL") : ToText()));
}

template <>
double Value::As<double>() const {
    if (auto v = Optional<double>()) return *v;
    ThrowNoConversion("a number");
}

template <>
int64_t Value::As<int64_t>() const {
    if (auto v = Optional<int64_t>()) return *v;
    ThrowNoConversion("a whole number");
}

template <>
std::string Value::As<std::string>() const {
    if (auto v = Optional<std::string>()) return std::move(*v);
    ThrowNoConversion("a text");
}

std::string Value::ToText() const {
    switch (kind()) {
        case Kind::Null: return "";
        case Kind::Text: return AsText();
        case Kind::DateTime: return Rfc3339(AsDateTime());
        // Integers, doubles and bools end up here; their JSON form has no quotes, so it serves as
        // plain text too.
        default: {
            std::string out;
            AppendJson(out);
            return out;
        }
    }
}

void Value::AppendJson(std::string& out) const { ViewOf(*this).AppendJson(out); }

nlohmann::ordered_json Value::ToJson() const {
    switch (kind()) {
        case Kind::Null: return nullptr;
        case Kind::Int: return AsInt();
        case Kind::Uint: return AsUint();
        case Kind::Double: return AsDouble();
        case Kind::Bool: return AsBool();
        case Kind::Text: return AsText();
        case Kind::DateTime: return Rfc3339(AsDateTime());
    }
    return nullptr;
}

bool IsSecretName(std::string_view name) {
    std::string lower(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 can be as plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::string_view part : {"password", "pwd", "secret", "token", "session_key"}) {
        // A match anywhere in the name counts, so "Access_Token_Id" is secret as well.
        if (lower.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string ParamText(const Param& p) {
    // Decided by the flag alone, before the value is formatted, so not even its length or kind
    // shows.
    if (p.secret) return "***";
    std::string out;
    p.value.AppendJson(out);
    return out;
}

}  // namespace db
