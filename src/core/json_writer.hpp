#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The one JSON writer of every reply: compact; object keys in ascending byte
// order unless the payload is a record; "<", ">", "&", U+2028, U+2029 escaped;
// invalid UTF-8 replaced by U+FFFD; doubles in their shortest round-trip form.
namespace core::json {

inline constexpr std::string_view kContentType = "application/json; charset=utf-8";

enum class KeyOrder {
    Sorted,    // maps, row maps, result maps, envelopes
    Inserted,  // records: fields in the order they were inserted
};

// A quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view text);
// Shortest form that reads back to the same double; plain decimal when
// 1e-6 <= |x| < 1e21 or x == 0, exponent form ("1e+21", "1.5e-7") otherwise;
// NaN and infinities, which JSON cannot carry, are written as null.
void AppendDouble(std::string& out, double v);
void AppendInt(std::string& out, int64_t v);
void AppendUint(std::string& out, uint64_t v);
// A binary value is written as the JSON string of its bytes.
void Append(std::string& out, const nlohmann::ordered_json& value, KeyOrder order = KeyOrder::Sorted);

std::string Write(const nlohmann::ordered_json& value, KeyOrder order = KeyOrder::Sorted);

}  // namespace core::json
