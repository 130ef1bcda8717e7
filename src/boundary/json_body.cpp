/*
 * Parses a request body into a JSON document and reads it by key. The text constructors end in the
 * one that takes a JSON value, which turns a failed parse into null and integers into doubles. The
 * accessors go through value(), so an absent document, a non-object and a missing key need no
 * separate handling by callers.
 */
#include "boundary/json_body.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/json_depth.hpp"
#include "core/json_parse.hpp"
#include "core/json_writer.hpp"

namespace boundary {

namespace {

// One shared null with static lifetime lets Get and value() return a reference even when there is
// nothing to refer to.
const nlohmann::json& Null() {
    static const nlohmann::json null;
    return null;
}

}  // namespace

namespace {

// Walks arrays and objects in place. Integers beyond 2^53 can lose precision: 9007199254740993
// becomes 9007199254740992.
template <typename Json>
void ToDoubles(Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        value = value.template get<double>();
    } else if (value.is_structured()) {
        for (auto& item : value) ToDoubles(item);
    }
}

}  // namespace

void NumbersToDoubles(nlohmann::json& value) { ToDoubles(value); }
void NumbersToDoubles(nlohmann::ordered_json& value) { ToDoubles(value); }

JsonBody::JsonBody(std::string_view text)
    : JsonBody(core::NestsTooDeep(text) ? nlohmann::json(nlohmann::json::value_t::discarded)
                                        : core::ParseJson(text, false)) {}

// The delegated constructor reads body.text through a view, so `body` gives up its memory record
// only after the parse.
JsonBody::JsonBody(BudgetedText body) : JsonBody(std::string_view(body.text)) {
    memory_ = std::move(body.memory);
    // The text goes with `body`; its document stays.
    memory_.Release(body.text.size());
}

// Defaulted here, where nlohmann::json is complete, because destroying the unique_ptr needs the
// full type.
JsonBody::JsonBody() = default;
JsonBody::~JsonBody() = default;
JsonBody::JsonBody(JsonBody&&) noexcept = default;
JsonBody& JsonBody::operator=(JsonBody&&) noexcept = default;

JsonBody::JsonBody(nlohmann::json value) : value_(std::make_unique<nlohmann::json>(std::move(value))) {
    if (value_->is_discarded()) *value_ = nullptr;
    NumbersToDoubles(*value_);
}

const nlohmann::json& JsonBody::value() const { return value_ ? *value_ : Null(); }

bool JsonBody::IsObject() const { return value().is_object(); }

bool JsonBody::Has(std::string_view key) const {
    const auto& v = value();
    return v.is_object() && v.find(key) != v.end();
}

const nlohmann::json& JsonBody::Get(std::string_view key) const {
    const auto& v = value();
    if (!v.is_object()) return Null();
    auto it = v.find(key);
    return it == v.end() ? Null() : *it;
}

std::string ValueText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "null";
    std::string out;
    core::json::Append(out, nlohmann::ordered_json(value));
    return out;
}

std::string JsonBody::Text(std::string_view key) const {
    if (!Has(key)) return {};
    return ValueText(Get(key));
}

// A JSON null yields the text "null", which is not empty, so it does not bring in the fallback.
std::string JsonBody::Text(std::string_view key, std::string_view fallback) const {
    std::string text = Text(key);
    return text.empty() ? std::string(fallback) : text;
}

int64_t ParseInt64(std::string_view text) {
    // from_chars accepts no leading plus sign, so "+12" has it removed and reads as 12.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // "12x" stops before the end and "9223372036854775808" is out of range; both give 0.
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return 0;
    return out;
}

int64_t JsonBody::Int(std::string_view key, int64_t fallback) const {
    if (!Has(key)) return fallback;
    const auto& v = Get(key);
    if (v.is_string() && v.get_ref<const std::string&>().empty()) return fallback;
    // A value that is present but not a whole number gives 0, not the fallback; null does so too,
    // as the text "null".
    return ParseInt64(ValueText(v));
}

}  // namespace boundary
