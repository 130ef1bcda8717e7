#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/row_set.hpp"
#include "db/session.hpp"
#include "db/value.hpp"

namespace db {

// A row as column name -> text: every column of the statement is a key (a
// later column of the same name wins); NULL is the empty text; date-times are
// RFC 3339 with the local offset; FLOAT columns read as single precision, as
// their text form reads, whichever protocol delivered them.
using TextRow = std::map<std::string, std::string>;
using TextRows = std::vector<TextRow>;

// The text form of one value of a column.
std::string TextOf(const Value& v, const Column& column);
TextRows TextRowsOf(const RowSet& rows);

// Every row as a row map of texts (keys in byte order, NULL absent, the later
// non-null column of a name winning), date-times as RFC 3339 texts: a JSON
// list, or null when there are no rows.
void AppendTextRowMaps(std::string& out, const RowSet& rows);

// Runs one statement in the session and answers its rows as text rows.
// Throws DbError.
TextRows QueryText(Session& session, const std::string& sql, std::span<const Param> params = {});

// {"column": "text", ...}
nlohmann::ordered_json TextRowJson(const TextRow& row);
// [{...}, ...]: an empty list when there are no rows.
nlohmann::ordered_json TextRowsJson(const TextRows& rows);

}  // namespace db
