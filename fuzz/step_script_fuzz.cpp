// The step-script decoder: the body decoded as the executor's endpoint does
// (depth check, parse, numbers as doubles), the log's masked copies, the
// common values and steps; then the parameter lookups every step makes
// (common, parent row, same level, top-level results) and the executor's
// walk of the steps and their children over supplied rows. Statement steps
// need the database: their "type" is taken away, so the walk never reaches
// a session, and the lookups run here instead.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "api/step_decode.hpp"
#include "api/step_script.hpp"
#include "boundary/param_log.hpp"
#include "core/error.hpp"
#include "core/json_writer.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"

namespace {

// The decoder keeps documents within 512 levels, so the recursion is bounded.
void StripTypes(api::StepJson& value) {
    if (value.is_object()) value.erase("type");
    if (value.is_structured()) {
        for (auto& item : value) StripTypes(item);
    }
}

void Lookups(const api::StepJson& step, const api::StepJson& common, api::StepList& list, int depth = 0) {
    if (depth > api::kMaxStepDepth || !step.is_object()) return;
    auto pm = step.find("parammaps");
    const api::StepJson* parentRow = nullptr;
    if (auto rm = step.find("resultmaps"); rm != step.end() && rm->is_object()) {
        auto rows = rm->find("list");
        if (rows != rm->end() && rows->is_array() && !rows->empty()) parentRow = &(*rows)[0];
    }
    auto children = step.find("children");
    const api::StepJson* sameLevel = children != step.end() ? &*children : nullptr;
    if (pm != step.end() && pm->is_object()) {
        for (const auto& [key, value] : pm->items()) {
            try {
                api::ResolveParam(*pm, key, common, list, parentRow, sameLevel);
            } catch (const core::Error&) {
                // A common value that is no text fails the step.
            }
            api::interfacetostring(value);
        }
    }
    if (sameLevel && sameLevel->is_array()) {
        for (const auto& child : *sameLevel) Lookups(child, common, list, depth + 1);
    }
}

db::Session& NoDatabase() {
    static db::Engine engine(db::ConnectSettings{"127.0.0.1", 1, "none", "none", "none"});
    static db::Session session(engine);
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    api::DecodedScript decoded = api::DecodeStepScript(body);
    api::StepJson& script = decoded.script;
    for (const char* key : {"common", "data"}) {
        if (script.is_object() && script.contains(key)) core::json::Write(boundary::MaskSecrets(script[key]));
    }
    if (!decoded.error.empty()) return 0;

    api::StepJson common = api::ScriptCommon(script);
    api::StepJson steps = api::ScriptSteps(script);
    common["jwt_username"] = "fuzz";
    {
        api::StepList list(steps);
        for (const auto& step : steps) Lookups(step, common, list);
    }

    StripTypes(steps);
    api::StepList list(steps);
    for (auto& step : steps) {
        if (!step.is_object()) continue;
        if (!step.contains("resultname")) step["resultname"] = step.contains("name") ? step["name"] : api::StepJson();
        try {
            api::ExecDataParam(step, common, list, nullptr, nullptr, NoDatabase());
        } catch (const core::Error&) {
            // The script is refused and rolled back.
            break;
        }
    }
    core::json::Write(steps);
    return 0;
}
