#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "db/value.hpp"

namespace boundary {

// The texts that log and console lines show of a request's parameters. Values
// under a secret name (password, pwd, secret) show as "***".

// A "parammaps" value as compact JSON, secret keys masked.
std::string ParamMapsLogText(const nlohmann::json& parammaps);
// The same appended to `out`, without a masked copy of the document.
void AppendParamMapsLogText(std::string& out, const nlohmann::json& parammaps);
// A "params" list as compact JSON, masked where the statement's parameter at
// that position has a secret name.
std::string ParamListLogText(const nlohmann::json& params, std::string_view list);
// A document as the log shows it: values under a secret name, at any depth, as "***".
nlohmann::ordered_json MaskSecrets(nlohmann::ordered_json value);

// Bound values: "[v1 v2 ...]", texts quoted, secrets masked.
std::string ParamValuesText(const db::Params& params);
// Bound values as a JSON list (secrets as "***"), for replies that show them.
nlohmann::ordered_json ParamValuesJson(const db::Params& params);

}  // namespace boundary
