#include "db/text_rows.hpp"

#include <charconv>

#include <mysql.h>
#include <nlohmann/json.hpp>

namespace db {

namespace {

// A FLOAT value widened to double shows digits the column never held.
std::string FloatText(double v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<float>(v));
    if (ec != std::errc{}) return Value(v).ToText();
    return std::string(buf, end);
}

}  // namespace

std::string TextOf(const Value& v, const Column& column) {
    if (v.kind() == Value::Kind::Double && column.type == MYSQL_TYPE_FLOAT) return FloatText(v.AsDouble());
    return v.ToText();
}

TextRows TextRowsOf(const RowSet& rows) {
    TextRows out;
    out.reserve(rows.size());
    if (!rows.columns()) return out;
    const auto& columns = rows.columns()->list;
    for (size_t r = 0; r < rows.size(); ++r) {
        TextRow row;
        for (size_t c = 0; c < columns.size(); ++c) row[columns[c].name] = TextOf(rows.at(r, c), columns[c]);
        out.push_back(std::move(row));
    }
    return out;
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
