// Which named statements may run a second time after a failover.
#include <gtest/gtest.h>

#include <string>

#include "api/read_only_sql.hpp"

namespace {

// Holds api::ReadsOnly to a table that pairs a statement with the expected verdict. The test runs
// once for each row and prints the SQL on a mismatch, since the rows have no names of their own.
struct Case {
    std::string sql;
    bool readsOnly;
};

class ReadsOnlyTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadsOnlyTest, Classifies) { EXPECT_EQ(api::ReadsOnly(GetParam().sql), GetParam().readsOnly) << GetParam().sql; }

// Starting with SELECT is not enough: a locking clause, INTO, GET_LOCK or NEXTVAL turns the
// verdict to false. Words are matched whole, so updated_at does not count as UPDATE, nor SELECTED
// as SELECT.
INSTANTIATE_TEST_SUITE_P(
    Statements, ReadsOnlyTest,
    ::testing::Values(Case{"SELECT * FROM feed WHERE pastureid = ?", true},
                      Case{"  \n select id from t", true},
                      Case{"(SELECT 1) UNION (SELECT 2)", true},
                      Case{"WITH a AS (SELECT 1 AS x) SELECT x FROM a", true},
                      Case{"SELECT updated_at FROM t", true},
                      Case{"SELECT * FROM t FOR UPDATE", false},
                      Case{"SELECT * FROM t LOCK IN SHARE MODE", false},
                      Case{"SELECT id INTO @x FROM t", false},
                      Case{"SELECT GET_LOCK('farm', 5)", false},
                      Case{"SELECT NEXTVAL(s)", false},
                      Case{"SELECTED", false},
                      Case{"INSERT INTO t SELECT * FROM u", false},
                      Case{"UPDATE t SET a = 1", false},
                      Case{"CALL proc(?)", false},
                      Case{"", false}));

}  // namespace
