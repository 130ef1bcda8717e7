/*
 * Turns a request body into a step script and hands out its two parts, "common" and "data".
 * Decoding problems are returned in the error field, so callers check that before using the
 * script.
 */
#include "api/step_decode.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "boundary/json_body.hpp"
#include "core/failure.hpp"
#include "core/json_depth.hpp"
#include "core/ordered_json_parse.hpp"

using boundary::NumbersToDoubles;

namespace api {

DecodedScript DecodeStepScript(std::string_view body) {
    DecodedScript out;
    auto failure = core::FailureText([&] {
        // Depth is checked on the raw text, before a tree is built from it.
        if (core::NestsTooDeep(body)) throw std::runtime_error(std::string(core::kTooDeepText));
        out.script = core::ParseOrderedJson(body, true);
        NumbersToDoubles(out.script);
        if (out.script.is_null()) out.script = StepJson::object();
        if (!out.script.is_object()) {
            // A body "[1]" ends here with "cannot unmarshal array"; the script keeps that array.
            out.error = "json: cannot unmarshal " + std::string(out.script.type_name()) + " into a step script object";
        }
    });
    if (failure) out.error = *failure;
    return out;
}

DecodedScript DecodeStepScript(boundary::BudgetedText body) {
    DecodedScript out = DecodeStepScript(std::string_view(body.text));
    out.memory = std::move(body.memory);
    // The text dies with this call, so its share is given back and the rest stays with the script.
    out.memory.Release(body.text.size());
    return out;
}

StepJson ScriptCommon(const StepJson& script) {
    auto it = script.is_object() ? script.find("common") : script.end();
    return it != script.end() && it->is_object() ? *it : StepJson::object();
}

StepJson TakeScriptSteps(StepJson& script) {
    auto it = script.is_object() ? script.find("data") : script.end();
    // Moving leaves "data" null, so a second call returns an empty list.
    return it != script.end() && it->is_array() ? std::move(*it) : StepJson::array();
}

}  // namespace api
