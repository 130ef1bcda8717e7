/*
 * Turns row sets into texts, either as name-to-text maps, which can then become JSON objects, or
 * as JSON appended straight to a string. Both ways take a cell's text from TextOf, so they differ
 * only in how they treat NULL and repeated column names.
 */
#include "db/text_rows.hpp"

#include <mysql.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "db/real_text.hpp"

namespace db {

std::string TextOf(const Value& v, const Column& column) {
    // Doubles as the server writes them in text form, whichever protocol brought them.
    if (v.kind() == Value::Kind::Double) return RealText(v.AsDouble(), column.type == MYSQL_TYPE_FLOAT, column.decimals);
    return v.ToText();
}

TextRows TextRowsOf(const RowSet& rows) {
    TextRows out;
    out.reserve(rows.size());
    if (!rows.columns()) return out;
    const auto& columns = rows.columns()->list;
    for (size_t r = 0; r < rows.size(); ++r) {
        TextRow row;
        // Assignment lets a later column overwrite an earlier one even with NULL: two columns
        // named id holding 7 and NULL leave the empty text here, while AppendTextRowMaps writes
        // "7".
        for (size_t c = 0; c < columns.size(); ++c) row[columns[c].name] = TextOf(rows.at(r, c), columns[c]);
        out.push_back(std::move(row));
    }
    return out;
}

void AppendTextRowMaps(std::string& out, const RowSet& rows) {
    if (rows.empty()) {
        out += "null";
        return;
    }
    const Columns& columns = *rows.columns();
    out += '[';
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) out += ',';
        out += '{';
        bool first = true;
        for (const RowMapKey& key : columns.keys) {
            const Value* v = nullptr;
            size_t at = 0;
            // The scan runs on without a break so that the last non-null position wins; at
            // remembers its column, whose type and decimals TextOf needs.
            for (size_t pos : key.positions) {
                if (rows.at(r, pos).IsNull()) continue;
                v = &rows.at(r, pos);
                at = pos;
            }
            if (!v) continue;
            if (!first) out += ',';
            first = false;
            // No colon is added here, so jsonKey has to bring the quoted name together with its
            // colon.
            out += key.jsonKey;
            core::json::AppendString(out, TextOf(*v, columns.list[at]));
        }
        out += '}';
    }
    out += ']';
}

TextRows QueryText(Session& session, const std::string& sql, std::span<const Param> params) {
    return TextRowsOf(session.Query(sql, params));
}

nlohmann::ordered_json TextRowJson(const TextRow& row) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, text] : row) out[name] = text;
    return out;
}

nlohmann::ordered_json TextRowsJson(const TextRows& rows) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& row : rows) out.push_back(TextRowJson(row));
    return out;
}

}  // namespace db
