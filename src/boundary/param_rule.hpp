#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "boundary/json_body.hpp"
#include "db/value.hpp"

namespace http {
class Context;
}

namespace boundary {

// The names of a statement's parameter list: the text split at ",", each name
// trimmed of blanks (U+0020 only). An empty text has no parameters.
std::vector<std::string> ParamNames(std::string_view list);

// The names an endpoint reserves (matched trimmed, in any case).
struct Reserved {
    bool jwtUsername = true;  // "jwt_username": the caller's user name
    bool snowid = false;      // "snowid": a new id, bound as an integer
};

// The user name the token middleware stored; "" in the groups without the token check.
std::string UserName(const http::Context& c);

// A new id from SnowIds; when the worker fails, an INFO "create SnowIds err"
// line and the current Unix time in nanoseconds. Throws core::LeaseLapsed.
int64_t NextSnowId();

// How a body fills the parameters: by name when it has "parammaps" (whatever
// its value), else by position when it has "params", else none.
enum class ParamSource { ByName, ByPosition, None };
ParamSource SourceOf(const JsonBody& body);

// The text of an ordinary parameter, looked up under its trimmed name (case kept).
using ValueOf = std::function<std::string(const std::string& name)>;

// One value per name of the list, in list order: reserved names as above,
// every other name its text from `valueOf`. A value's secret flag follows its name.
db::Params ParamsByName(std::string_view list, const ValueOf& valueOf, std::string_view username,
                        Reserved reserved = {});
// The same with the values of a "parammaps" object (its accessor text; the
// empty text for a missing key, or when parammaps is not an object).
db::Params ParamsByName(std::string_view list, const nlohmann::json& parammaps, std::string_view username,
                        Reserved reserved = {});

// One text value per element of a "params" list, in order; no name is reserved.
// A value that is not a list counts as a list of itself; null as an empty list.
// The statement's list, when given, only marks the secret values.
db::Params ParamsByPosition(const nlohmann::json& params, std::string_view list = {});

// The whole rule over a request body.
db::Params ParamsOf(const JsonBody& body, std::string_view list, std::string_view username, Reserved reserved = {});

}  // namespace boundary
