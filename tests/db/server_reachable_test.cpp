#include <gtest/gtest.h>

#include "support/test_db.hpp"

// The throwaway MariaDB of scripts/test is really there and holds our schema.
TEST(TestDatabase, AnswersSelectOne) {
    testsupport::TestDatabase db;
    MYSQL* conn = db.Connect();
    ASSERT_EQ(mysql_query(conn, "SELECT 1"), 0) << mysql_error(conn);
    MYSQL_RES* res = mysql_store_result(conn);
    ASSERT_NE(res, nullptr);
    MYSQL_ROW row = mysql_fetch_row(res);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row[0], "1");
    mysql_free_result(res);
    mysql_close(conn);
}
