// Which named statements may run a second time after a failover.
#include <gtest/gtest.h>

#include <string>

#include "db/read_only_sql.hpp"

namespace {

// One row of the table: a statement as it would be sent, placeholders included, and the verdict
// expected for it. No server is involved, since the text alone is judged.
struct Case {
    std::string sql;
    // False is the cautious verdict, expected also for text that is no complete statement, such as
    // an empty string.
    bool readsOnly;
};

// Holds no state, so the rows are independent and their order does not matter.
class ReadsOnlyTest : public ::testing::TestWithParam<Case> {};

// The SQL is printed on failure because the suite passes no name generator, and the test's name
// then carries just the row's index.
TEST_P(ReadsOnlyTest, Classifies) { EXPECT_EQ(db::ReadsOnly(GetParam().sql), GetParam().readsOnly) << GetParam().sql; }

// Several rows differ in one detail that flips the verdict. Whole words count, not prefixes or
// parts: SELECTED is refused, while updated_at passes although it contains "update". COUNT(*)
// passes but db.count(*) does not, as a qualified name can be a stored function. A column called
// value or `next` passes, whereas NEXT VALUE FOR is refused. A call nested in a subquery counts
// like one at the top, as log_and_pick shows.
INSTANTIATE_TEST_SUITE_P(
    Statements, ReadsOnlyTest,
    ::testing::Values(Case{"SELECT * FROM feed WHERE pastureid = ?", true},
                      Case{"  \n select id from t", true},
                      Case{"(SELECT 1) UNION (SELECT 2)", true},
                      Case{"WITH a AS (SELECT 1 AS x) SELECT x FROM a", true},
                      Case{"SELECT updated_at FROM t", true},
                      Case{"SELECT CONNECTION_ID() AS id", true},
                      Case{"SELECT * FROM t FOR UPDATE", false},
                      Case{"SELECT * FROM t LOCK IN SHARE MODE", false},
                      Case{"SELECT id INTO @x FROM t", false},
                      Case{"SELECT GET_LOCK('farm', 5)", false},
                      Case{"SELECT NEXTVAL(s)", false},
                      Case{"SELECTED", false},
                      Case{"INSERT INTO t SELECT * FROM u", false},
                      Case{"UPDATE t SET a = 1", false},
                      Case{"CALL proc(?)", false},
                      // Sequences move, locks change hands, a stored function may write.
                      Case{"SELECT NEXT VALUE FOR seq", false},
                      Case{"SELECT PREVIOUS VALUE FOR seq", false},
                      Case{"SELECT SETVAL(seq, 100)", false},
                      Case{"SELECT LASTVAL(seq)", false},
                      Case{"SELECT RELEASE_ALL_LOCKS()", false},
                      Case{"SELECT RELEASE_LOCK('farm')", false},
                      Case{"SELECT f()", false},
                      Case{"SELECT add_row (?) AS n", false},
                      Case{"SELECT `f`(1)", false},
                      Case{"SELECT db.count(*) FROM t", false},
                      Case{"SELECT id FROM t WHERE k IN (SELECT log_and_pick(k) FROM u)", false},
                      // Built-ins and keywords before "(" call nothing that writes.
                      Case{"SELECT COUNT(*), IFNULL(SUM(w), 0) FROM t WHERE d >= DATE_SUB(NOW(), INTERVAL 1 DAY)",
                           true},
                      Case{"SELECT CAST(w AS DECIMAL(10, 2)) AS w FROM t WHERE id IN (?, ?) AND NOT (a = 1)", true},
                      Case{"SELECT ROW_NUMBER() OVER (PARTITION BY p ORDER BY id) AS n FROM t", true},
                      Case{"SELECT value, `next` FROM sysopt WHERE EXISTS (SELECT 1 FROM t)", true},
                      Case{"", false}));

}  // namespace
