#include "api/link_names.hpp"

#include <initializer_list>

#include "core/ascii_case.hpp"
#include "core/error.hpp"

namespace api {

namespace {

// Tables no link call may change: their rows are statements that the server
// runs, the accounts and roles (a link call could delete them), and the
// error messages shown to users.
bool Protected(std::string_view table) {
    for (std::string_view name : {"apisql", "sql_new", "user", "role", "err_msg"}) {
        if (core::EqualsNoCase(table, name)) return true;
    }
    return false;
}

// True when a row holds exactly these texts in its first columns (the
// catalogue compares in its own collation, which may ignore case).
bool HasExactly(const db::RowSet& rows, std::initializer_list<std::string_view> texts) {
    for (size_t r = 0; r < rows.size(); ++r) {
        size_t c = 0;
        bool all = true;
        for (std::string_view text : texts) all = all && c < rows.width() && rows.at(r, c++).ToText() == text;
        if (all) return true;
    }
    return false;
}

}  // namespace

void CheckLinkNames(db::Engine& engine, const LinkNames& names) {
    db::Params table{db::Param(names.table)};
    db::RowSet tables = engine.Query(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
        "AND TABLE_TYPE = 'BASE TABLE' AND TABLE_NAME = ?",
        table);
    if (names.table.empty() || Protected(names.table) || !HasExactly(tables, {names.table})) {
        std::string text = "no such table: ";
        text += names.table;
        throw core::Error(text);
    }
    for (const std::string* column : {&names.owner, &names.value}) {
        db::Params params{db::Param(names.table), db::Param(*column)};
        db::RowSet columns = engine.Query(
            "SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
            "AND TABLE_NAME = ? AND COLUMN_NAME = ?",
            params);
        if (column->empty() || !HasExactly(columns, {names.table, *column})) {
            std::string text = "no such column: ";
            text += *column;
            text += " in table ";
            text += names.table;
            throw core::Error(text);
        }
    }
}

}  // namespace api
