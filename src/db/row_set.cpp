/*
 * Turns the client library's field descriptions into column metadata with an index by name, and
 * uses that index to look up cells and write rows as JSON. The Columns constructor groups
 * positions under each distinct name and sorts the groups; lookups by name search that order and
 * then share the key overload of Get, which settles duplicate names and NULLs. Cell wraps Get for
 * callers that want a reference rather than a pointer.
 */
#include "db/row_set.hpp"

#include <algorithm>
#include <map>

#include <mysql.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "core/yield_point.hpp"
#include "db/row_view.hpp"

namespace db {

// The header spells this default as a plain 6 because it doesn't include the client library; a
// differing constant stops the build here.
static_assert(MYSQL_TYPE_NULL == 6, "Column's default type");

bool Column::IsUnsigned() const { return (flags & UNSIGNED_FLAG) != 0; }

bool Column::IsDate() const { return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE; }

// A DATE column answers true here and in IsDate, so code that treats the two differently has to
// test IsDate first.
bool Column::IsDateTime() const {
    return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME ||
           type == MYSQL_TYPE_TIMESTAMP || type == MYSQL_TYPE_DATETIME2 || type == MYSQL_TYPE_TIMESTAMP2;
}

// Text and binary columns share type codes, so the charset decides between them: MYSQL_TYPE_BLOB
// is "BLOB" with charset 63 and "TEXT" with any other. An unlisted type gives an empty name.
std::string_view Column::TypeName() const {
    bool u = IsUnsigned();
    bool bin = IsBinary();
    switch (type) {
        case MYSQL_TYPE_BIT: return "BIT";
        case MYSQL_TYPE_TINY: return u ? "UNSIGNED TINYINT" : "TINYINT";
        case MYSQL_TYPE_SHORT: return u ? "UNSIGNED SMALLINT" : "SMALLINT";
        case MYSQL_TYPE_INT24: return u ? "UNSIGNED MEDIUMINT" : "MEDIUMINT";
        case MYSQL_TYPE_LONG: return u ? "UNSIGNED INT" : "INT";
        case MYSQL_TYPE_LONGLONG: return u ? "UNSIGNED BIGINT" : "BIGINT";
        case MYSQL_TYPE_FLOAT: return "FLOAT";
        case MYSQL_TYPE_DOUBLE: return "DOUBLE";
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL: return "DECIMAL";
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE: return "DATE";
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_DATETIME2: return "DATETIME";
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_TIMESTAMP2: return "TIMESTAMP";
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_TIME2: return "TIME";
        case MYSQL_TYPE_YEAR: return "YEAR";
        case MYSQL_TYPE_ENUM: return "ENUM";
        case MYSQL_TYPE_SET: return "SET";
        case MYSQL_TYPE_GEOMETRY: return "GEOMETRY";
        case MYSQL_TYPE_JSON: return "JSON";
        case MYSQL_TYPE_NULL: return "NULL";
        case MYSQL_TYPE_TINY_BLOB: return bin ? "TINYBLOB" : "TINYTEXT";
        case MYSQL_TYPE_MEDIUM_BLOB: return bin ? "MEDIUMBLOB" : "MEDIUMTEXT";
        case MYSQL_TYPE_LONG_BLOB: return bin ? "LONGBLOB" : "LONGTEXT";
        case MYSQL_TYPE_BLOB: return bin ? "BLOB" : "TEXT";
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_VAR_STRING: return bin ? "VARBINARY" : "VARCHAR";
        case MYSQL_TYPE_STRING: return bin ? "BINARY" : "CHAR";
        default: return "";
    }
}

Column ColumnOf(const MYSQL_FIELD& field) {
    Column c;
    c.name.assign(field.name, field.name_length);
    c.type = field.type;
    c.flags = field.flags;
    c.decimals = field.decimals;
    c.charset = field.charsetnr;
    return c;
}

// Columns named b, a, b first give the keys b {0, 2} and a {1}, then the sort puts a before b.
// Positions within a key stay ascending, which Get relies on.
Columns::Columns(std::vector<Column> columns) : list(std::move(columns)) {
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < list.size(); ++i) {
        // A new name is mapped to the index its key is about to take; for a repeated one emplace
        // changes nothing and returns the earlier index.
        auto [it, fresh] = byName.emplace(list[i].name, keys.size());
        if (fresh) {
            RowMapKey key;
            key.name = list[i].name;
            core::json::AppendString(key.jsonKey, key.name);
            key.jsonKey += ':';
            key.firstPosition = i;
            keys.push_back(std::move(key));
        }
        keys[it->second].positions.push_back(i);
    }
    // Sorting has to wait until the loop ends, since byName holds indexes into the unsorted keys.
    std::sort(keys.begin(), keys.end(), [](const RowMapKey& a, const RowMapKey& b) { return a.name < b.name; });
}

const Value* RowSet::Get(size_t r, const RowMapKey& key) const {
    if (key.positions.size() == 1) {
        const Value& v = at(r, key.positions.front());
        return v.IsNull() ? nullptr : &v;
    }
    // The last non-null position wins: 7 then NULL gives 7, 7 then 9 gives 9, and all NULL gives
    // nullptr.
    const Value* found = nullptr;
    for (size_t pos : key.positions) {
        const Value& v = at(r, pos);
        if (!v.IsNull()) found = &v;
    }
    return found;
}

const Value* RowSet::Get(size_t r, std::string_view name) const {
    if (!columns_) return nullptr;
    const auto& keys = columns_->keys;
    auto it = std::lower_bound(keys.begin(), keys.end(), name,
                               [](const RowMapKey& k, std::string_view n) { return k.name < n; });
    // lower_bound stops at the first name not less than the wanted one, which may be a different
    // name.
    if (it == keys.end() || it->name != name) return nullptr;
    return Get(r, *it);
}

namespace {
// Static storage lets Cell return a reference that stays valid for absent values.
const Value kNull;
}

const Value& RowSet::Cell(size_t r, std::string_view name) const {
    const Value* v = Get(r, name);
    return v ? *v : kNull;
}

const Value& RowSet::Cell(size_t r, const RowMapKey& key) const {
    const Value* v = Get(r, key);
    return v ? *v : kNull;
}

void RowSet::AppendRowMap(std::string& out, size_t r) const {
    // Kept per thread so its storage is reused from row to row; resize fits it to this result's
    // width.
    thread_local std::vector<CellView> view;
    view.resize(width());
    for (size_t c = 0; c < view.size(); ++c) view[c] = ViewOf(at(r, c));
    // The qualifier is needed: unqualified, the name would find the member function.
    db::AppendRowMap(out, *columns_, view);
}

void RowSet::AppendRowMaps(std::string& out) const {
    // Room for the usual row, so that a page is written without regrowing the text.
    out.reserve(out.size() + size() * (width() * 24 + 2) + 2);
    out += '[';
    for (size_t r = 0, n = size(); r < n; ++r) {
        if (r) out += ',';
        AppendRowMap(out, r);
        // A long page is long work without a wait.
        core::YieldPoint();
    }
    out += ']';
}

// ordered_json keeps insertion order, so walking the sorted keys gives the same key order as the
// text form.
nlohmann::ordered_json RowSet::RowMapJson(size_t r) const {
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    for (const RowMapKey& key : columns_->keys) {
        if (const Value* v = Get(r, key)) obj[key.name] = v->ToJson();
    }
    return obj;
}

}  // namespace db
