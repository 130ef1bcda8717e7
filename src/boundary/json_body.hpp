#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "boundary/body_budget.hpp"

namespace boundary {

// A request body read whole, examined by key. A body that is not a JSON object
// reads as if every key were missing. Numbers are doubles, as clients send them.
class JsonBody {
public:
    JsonBody();
    ~JsonBody();
    JsonBody(JsonBody&&) noexcept;
    JsonBody& operator=(JsonBody&&) noexcept;
    explicit JsonBody(std::string_view text);
    // A text body (a std::string would otherwise also convert to a JSON string value).
    explicit JsonBody(const std::string& text) : JsonBody(std::string_view(text)) {}
    explicit JsonBody(const char* text) : JsonBody(std::string_view(text)) {}
    explicit JsonBody(nlohmann::json value);
    // A request's body read under its budget; the document keeps the memory it took.
    explicit JsonBody(BudgetedText body);

    bool IsObject() const;
    bool Has(std::string_view key) const;
    // The value under the key, or null when missing.
    const nlohmann::json& Get(std::string_view key) const;
    const nlohmann::json& value() const;

    // A string's content; any other value's JSON text; "null" for null; "" when missing.
    std::string Text(std::string_view key) const;
    // The default replaces a missing key and an empty text.
    std::string Text(std::string_view key, std::string_view fallback) const;
    // The text parsed as a decimal 64-bit integer, 0 when not whole; the default
    // when the key is missing or holds an empty string.
    int64_t Int(std::string_view key, int64_t fallback = 0) const;

private:
    // Held apart so that this header needs no complete JSON type; none reads
    // as a null document.
    std::unique_ptr<nlohmann::json> value_;
    BodyMemory memory_;
};

// The accessor's text of one JSON value (the rule of JsonBody::Text).
std::string ValueText(const nlohmann::json& value);
// A decimal 64-bit integer, or 0 when the text is not one.
int64_t ParseInt64(std::string_view text);
// Turns every integer of the document into a double, as request numbers are read.
void NumbersToDoubles(nlohmann::json& value);
void NumbersToDoubles(nlohmann::ordered_json& value);

}  // namespace boundary
