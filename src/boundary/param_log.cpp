/*
 * Renders request parameters for log lines and replies, with secret values replaced by kMask.
 * Documents are masked by object key, at every depth; positional lists are masked by matching each
 * element with the statement's parameter name; bound values carry their own secret flag.
 * AppendParamMapsLogText writes straight into the output string, whereas MaskSecrets and
 * ParamListLogText change a document they own.
 */
#include "boundary/param_log.hpp"

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "core/json_writer.hpp"
#include "core/yield_point.hpp"

namespace boundary {

namespace {

const char* const kMask = "***";

}  // namespace

std::string ParamMapsLogText(const nlohmann::json& parammaps) {
    std::string out;
    AppendParamMapsLogText(out, parammaps);
    return out;
}

// As core::json writes MaskSecrets' document: keys in ascending byte order
// (the order of the parsed document's own map), secrets as "***".
void AppendParamMapsLogText(std::string& out, const nlohmann::json& value) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        // Iterates the object's own map by reference, so neither keys nor values are copied.
        for (const auto& [key, item] : value.get_ref<const nlohmann::json::object_t&>()) {
            if (!first) out += ',';
            first = false;
            core::json::AppendString(out, key);
            out += ':';
            // The name is tested before descending, so a whole object or list under a secret key
            // collapses: {"pwd":{"x":"1"},"a":"b"} is written as {"a":"b","pwd":"***"}.
            if (db::IsSecretName(key)) {
                core::json::AppendString(out, kMask);
            } else {
                AppendParamMapsLogText(out, item);
            }
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            // The text of a long list is written in turns with the thread's other connections.
            core::YieldPoint();
            if (!first) out += ',';
            first = false;
            AppendParamMapsLogText(out, item);
        }
        out += ']';
    } else if (value.is_string()) {
        core::json::AppendString(out, value.get_ref<const std::string&>());
    } else {
        core::json::Append(out, nlohmann::ordered_json(value));  // a number, true, false or null: no text to copy
    }
}

std::string ParamListLogText(const nlohmann::json& params, std::string_view list) {
    // Works on a copy, because masking overwrites elements and the caller's values are still
    // const.
    nlohmann::ordered_json shown(params);
    if (shown.is_array()) {
        std::vector<std::string> names = ParamNames(list);
        // Stops at the shorter of the two, as a client may send more or fewer elements than the
        // list names. With the list "name,pwd", ["a","b"] shows as ["a","***"].
        for (size_t i = 0; i < shown.size() && i < names.size(); ++i) {
            if (db::IsSecretName(names[i])) shown[i] = kMask;
        }
    }
    return core::json::Write(shown);
}

std::string ParamValuesText(const db::Params& params) {
    std::string out = "[";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) out += ' ';
        out += db::ParamText(params[i]);
    }
    out += ']';
    return out;
}

nlohmann::ordered_json ParamValuesJson(const db::Params& params) {
    // Starting from an explicit array makes an empty parameter list show as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : params) out.push_back(p.secret ? nlohmann::ordered_json(kMask) : p.value.ToJson());
    return out;
}

// Takes the document by value and moves each child through the recursion, so nested values are not
// copied again at every level. Keys keep their order, since only the values are assigned.
nlohmann::ordered_json MaskSecrets(nlohmann::ordered_json value) {
    if (value.is_object()) {
        for (auto& [key, item] : value.items()) {
            item = db::IsSecretName(key) ? nlohmann::ordered_json(kMask) : MaskSecrets(std::move(item));
        }
    } else if (value.is_array()) {
        for (auto& item : value) item = MaskSecrets(std::move(item));
    }
    return value;
}

}  // namespace boundary
