#pragma once

#include <string>
#include <string_view>

// The decoded script is held by value.
#include <nlohmann/json.hpp>

#include "api/step_values.hpp"
#include "boundary/body_budget.hpp"

// The body of a step script, read before anything runs.
namespace api {

struct DecodedScript {
    StepJson script;    // an object (null reads as the empty object), numbers as doubles
    std::string error;  // why the body does not decode; empty when it does
    boundary::BodyMemory memory;  // what the script holds of the parsed bodies' ceiling
};

DecodedScript DecodeStepScript(std::string_view body);
// A body read under its budget: the script keeps the memory it took.
DecodedScript DecodeStepScript(boundary::BudgetedText body);

// The script's "common" object, empty when absent or of another kind.
StepJson ScriptCommon(const StepJson& script);
// The script's "data" list, moved out of it; empty when absent or of another kind.
StepJson TakeScriptSteps(StepJson& script);

}  // namespace api
