/*
 * Reads a JSON object from text or from a body value and returns a failure in `error` rather than
 * throwing it; both successful paths turn numbers into doubles, so callers meet one number type.
 */
#include "reports/content_object.hpp"

#include "boundary/json_body.hpp"
#include "core/json_depth.hpp"

namespace reports {

ContentObject ParseContentObject(std::string_view text) {
    // Checked before parsing, so that deep nesting never reaches the parser.
    if (core::NestsTooDeep(text)) return {std::nullopt, std::string(core::kTooDeepText)};
    nlohmann::ordered_json parsed;
    try {
        parsed = nlohmann::ordered_json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& err) {
        return {std::nullopt, err.what()};
    }
    if (!parsed.is_object()) return {std::nullopt, "cannot read " + std::string(parsed.type_name()) + " as an object"};
    boundary::NumbersToDoubles(parsed);
    return {std::move(parsed), {}};
}

ContentObject BodyContentObject(const nlohmann::json& value, bool missing) {
    if (value.is_object()) {
        nlohmann::ordered_json object(value);
        boundary::NumbersToDoubles(object);
        return {std::move(object), {}};
    }
    // A missing value becomes empty text, which the parser rejects with its own message.
    return ParseContentObject(missing ? std::string() : boundary::ValueText(value));
}

std::string ContentErrorLine(std::string_view head, const std::string& error) {
    std::string line(head);
    line += ' ';
    line += error;
    line += '\n';
    return line;
}

}  // namespace reports
