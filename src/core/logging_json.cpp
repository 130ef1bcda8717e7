// The log's JSON arguments (declared in logging.hpp), apart from the rest of
// the log: nlohmann's writer for both document types costs the compiler
// seconds that no other part of logging.cpp needs.
#include <nlohmann/json.hpp>

#include "core/control_escape.hpp"
#include "core/logging.hpp"

namespace logging {

void AppendArg(std::string& out, const nlohmann::json& v) {
    core::AppendEscapedControls(out, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}
void AppendArg(std::string& out, const nlohmann::ordered_json& v) {
    core::AppendEscapedControls(out, v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace logging
