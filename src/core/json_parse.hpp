#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace core {

// nlohmann's parse, in turns with the io thread's other connections when
// it runs in a request coroutine (core::YieldPoint at every value). The
// nesting is not checked here (NestsTooDeep first). Without exceptions a
// text that is not JSON gives the discarded value, as nlohmann::json::parse.
nlohmann::json ParseJson(std::string_view text, bool allowExceptions);

}  // namespace core
