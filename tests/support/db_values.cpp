#include "support/db_values.hpp"

#include <stdexcept>

#include "support/test_db.hpp"

namespace testsupport {

namespace {

// Runs `sql` and hands each row to `take` until it answers false.
template <typename Take>
void EachRow(const TestDatabase& db, const std::string& sql, const char* who, Take&& take) {
    MYSQL* conn = db.Connect();
    if (mysql_query(conn, sql.c_str()) != 0) {
        std::string err = mysql_error(conn);
        mysql_close(conn);
        throw std::runtime_error(std::string(who) + ": " + err + " in: " + sql);
    }
    MYSQL_RES* res = mysql_store_result(conn);
    while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) {
        if (!take(row)) break;
    }
    if (res) mysql_free_result(res);
    mysql_close(conn);
}

}  // namespace

std::string ScalarQuery(const TestDatabase& db, const std::string& sql) {
    std::string v;
    EachRow(db, sql, "ScalarQuery", [&](MYSQL_ROW row) {
        v = row[0] ? row[0] : "";
        return false;
    });
    return v;
}

std::vector<std::string> ColumnQuery(const TestDatabase& db, const std::string& sql) {
    std::vector<std::string> out;
    EachRow(db, sql, "ColumnQuery", [&](MYSQL_ROW row) {
        out.emplace_back(row[0] ? row[0] : "NULL");
        return true;
    });
    return out;
}

}  // namespace testsupport
