#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/value.hpp"

namespace db {

// The console line of the SQL echo: "[SQL] <statement> [<values>]", secret
// values as "***"; the bracketed values only when there are any.
std::string EchoLine(std::string_view sql, std::span<const Param> params);
// Writes the line whole on standard output.
void Echo(std::string_view sql, std::span<const Param> params);

}  // namespace db
