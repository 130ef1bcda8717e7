#pragma once

#include <string>
#include <string_view>

namespace db {

// The name as a backquoted identifier (backquotes inside doubled).
std::string QuoteIdentifier(std::string_view name);

}  // namespace db
