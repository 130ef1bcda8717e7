#include "api/step_decode.hpp"

#include <stdexcept>

#include "boundary/json_body.hpp"
#include "core/failure.hpp"
#include "core/json_depth.hpp"

using boundary::NumbersToDoubles;

namespace api {

DecodedScript DecodeStepScript(std::string_view body) {
    DecodedScript out;
    auto failure = core::FailureText([&] {
        if (core::NestsTooDeep(body)) throw std::runtime_error(std::string(core::kTooDeepText));
        out.script = StepJson::parse(body.begin(), body.end());
        NumbersToDoubles(out.script);
        if (out.script.is_null()) out.script = StepJson::object();
        if (!out.script.is_object()) {
            out.error = "json: cannot unmarshal " + std::string(out.script.type_name()) + " into a step script object";
        }
    });
    if (failure) out.error = *failure;
    return out;
}

StepJson ScriptCommon(const StepJson& script) {
    auto it = script.is_object() ? script.find("common") : script.end();
    return it != script.end() && it->is_object() ? *it : StepJson::object();
}

StepJson ScriptSteps(const StepJson& script) {
    auto it = script.is_object() ? script.find("data") : script.end();
    return it != script.end() && it->is_array() ? *it : StepJson::array();
}

}  // namespace api
