#pragma once

#include <string>
#include <string_view>

#include "api/step_values.hpp"

// The body of a step script, read before anything runs.
namespace api {

struct DecodedScript {
    StepJson script;    // an object (null reads as the empty object), numbers as doubles
    std::string error;  // why the body does not decode; empty when it does
};

DecodedScript DecodeStepScript(std::string_view body);

// The script's "common" object and "data" list, empty when absent or of another kind.
StepJson ScriptCommon(const StepJson& script);
StepJson ScriptSteps(const StepJson& script);

}  // namespace api
