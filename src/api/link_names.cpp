#include "api/link_names.hpp"

#include <initializer_list>

#include "core/error.hpp"

namespace api {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Tables no link call may change: their rows are statements that the server
// runs, the accounts and roles (a link call could delete them), and the
// error messages shown to users.
bool Protected(std::string_view table) {
    for (std::string_view name : {"apisql", "sql_new", "user", "role", "err_msg"}) {
        if (EqualsNoCase(table, name)) return true;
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

std::string QuoteName(std::string_view name) {
    std::string out = "`";
    for (char ch : name) {
        if (ch == '`') out += '`';
        out += ch;
    }
    out += '`';
    return out;
}

}  // namespace api
