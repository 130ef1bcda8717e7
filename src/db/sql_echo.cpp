/*
 * Formats a statement and its parameter values as one console line and writes it.
 */
#include "db/sql_echo.hpp"

#include "core/console.hpp"

#include <cstdio>

namespace db {

std::string EchoLine(std::string_view sql, std::span<const Param> params) {
    std::string line = "[SQL] ";
    line += sql;
    if (!params.empty()) {
        line += " [";
        for (size_t i = 0; i < params.size(); ++i) {
            // Values whose texts are 1 and x give [1 x]: a space between, none at the ends.
            if (i) line += ' ';
            line += ParamText(params[i]);
        }
        line += ']';
    }
    line += '\n';
    return line;
}

void Echo(std::string_view sql, std::span<const Param> params) {
    std::string line = EchoLine(sql, params);
    core::WriteOut(line);
}

}  // namespace db
