/*
 * Runs a single SQL query for a test and returns first-column values as text. Both functions close
 * the connection they get from the TestDatabase; a failing query throws in ScalarQuery but is
 * recorded as a test failure in Column.
 */
#include "support/db_values.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/test_db.hpp"

namespace testsupport {

std::string ScalarQuery(const TestDatabase& db, const std::string& sql) {
    MYSQL* conn = db.Connect();
    if (mysql_query(conn, sql.c_str()) != 0) {
        // Copied before mysql_close, which frees the message with the connection.
        std::string err = mysql_error(conn);
        mysql_close(conn);
        throw std::runtime_error("ScalarQuery: " + err + " in: " + sql);
    }
    MYSQL_RES* res = mysql_store_result(conn);
    MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
    // The row's memory belongs to `res`, so the text is copied before the result is freed.
    std::string v = row && row[0] ? row[0] : "";
    if (res) mysql_free_result(res);
    mysql_close(conn);
    return v;
}

std::vector<std::string> Column(const TestDatabase& db, const std::string& sql) {
    MYSQL* conn = db.Connect();
    std::vector<std::string> out;
    if (mysql_query(conn, sql.c_str()) == 0) {
        MYSQL_RES* res = mysql_store_result(conn);
        while (MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr) out.push_back(row[0] ? row[0] : "NULL");
        if (res) mysql_free_result(res);
    } else {
        ADD_FAILURE() << mysql_error(conn) << " in " << sql;
    }
    mysql_close(conn);
    return out;
}

}  // namespace testsupport
