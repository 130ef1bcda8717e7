#include "boundary/param_log.hpp"

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "core/json_writer.hpp"

namespace boundary {

namespace {

const char* const kMask = "***";

}  // namespace

std::string ParamMapsLogText(const nlohmann::json& parammaps) {
    return core::json::Write(MaskSecrets(nlohmann::ordered_json(parammaps)));
}

std::string ParamListLogText(const nlohmann::json& params, std::string_view list) {
    nlohmann::ordered_json shown(params);
    if (shown.is_array()) {
        std::vector<std::string> names = ParamNames(list);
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
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& p : params) out.push_back(p.secret ? nlohmann::ordered_json(kMask) : p.value.ToJson());
    return out;
}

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
