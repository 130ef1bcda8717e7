// The driver's network waits go through the thread's current waiter: a
// connect, text and prepared statements and procedure results wait through
// it and read the same rows as on a thread that blocks; the read time-out
// still ends a statement that runs too long.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "db/connection.hpp"
#include "db/db_error.hpp"
#include "db/db_test_env.hpp"
#include "db/recording_waiter.hpp"
#include "db/wait.hpp"

namespace {

using namespace std::chrono_literals;
using dbtest::Db;
using dbtest::RecordingWaiter;

// Each row as name=value pairs in column order, each value as JSON (a null
// stays, a number is told from a text).
std::string Dump(const db::RowSet& rows) {
    std::string out;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows.width(); ++c) {
            out += (c ? " " : "") + rows.columns()->list[c].name + "=";
            rows.at(r, c).AppendJson(out);
        }
        out += "\n";
    }
    return out;
}

struct RunCase {
    std::string name;
    std::string sql;
    db::Params params;
    bool textMode;
    std::string rows;  // as Dump gives them
};

void PrintTo(const RunCase& tc, std::ostream* os) { *os << tc.name; }

class NonBlocking : public ::testing::TestWithParam<RunCase> {
protected:
    static void SetUpTestSuite() {
        // The sleeps make the server answer late, so that each call meets a
        // socket that is not ready yet and has to wait.
        Db().Exec(
            "CREATE PROCEDURE IF NOT EXISTS slow_two_results() BEGIN DO SLEEP(0.01); SELECT 1 AS a; "
            "SELECT 2 AS b, 3 AS c; END");
    }
};

TEST_P(NonBlocking, WaitsThroughTheWaiterForTheSameRows) {
    const RunCase& tc = GetParam();
    auto blocking = db::Connection::Open(dbtest::Settings());
    std::string before = Dump(blocking->Run(tc.sql, tc.params, tc.textMode).rows);
    EXPECT_EQ(before, tc.rows);

    RecordingWaiter waiter;
    db::WaiterScope scope(&waiter);
    auto conn = db::Connection::Open(dbtest::Settings());
    size_t connectWaits = waiter.socketWaits().size();
    EXPECT_GT(connectWaits, 0u) << "connect";
    EXPECT_EQ(Dump(conn->Run(tc.sql, tc.params, tc.textMode).rows), before);
    EXPECT_GT(waiter.socketWaits().size(), connectWaits) << "statement";
    // The connection goes on with the next statement.
    EXPECT_EQ(Dump(conn->Run("SELECT 'five' AS v", {}, tc.textMode).rows), "v=\"five\"\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NonBlocking,
    ::testing::Values(
        RunCase{"text", "SELECT SLEEP(0.01) AS s, 'x' AS b, NULL AS c", {}, true,
                "s=\"0\" b=\"x\" c=null\n"},
        RunCase{"prepared_rows",
                "SELECT n, CONCAT('r', n) AS name FROM (SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT ?) t "
                "WHERE SLEEP(0.01) = 0 ORDER BY n",
                db::Params{3}, false,
                "n=1 name=\"r1\"\nn=2 name=\"r2\"\nn=3 name=\"r3\"\n"},
        RunCase{"prepared_call", "CALL slow_two_results()", {}, false, "a=1\n"},
        RunCase{"text_call", "CALL slow_two_results()", {}, true, "a=\"1\"\n"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(NonBlockingWaits, ALongStatementIsAnsweredWithoutALimitOnTheWait) {
    RecordingWaiter waiter;
    db::WaiterScope scope(&waiter);
    auto conn = db::Connection::Open(dbtest::Settings());
    size_t connectWaits = waiter.socketWaits().size();
    EXPECT_EQ(Dump(conn->Run("SELECT SLEEP(1) AS s", {}, false).rows), "s=0\n");
    auto waits = waiter.socketWaits();
    ASSERT_GT(waits.size(), connectWaits);
    const auto& reply = waits.back();
    EXPECT_TRUE(reply.events & POLLIN);
    EXPECT_TRUE(reply.ready & POLLIN);
    EXPECT_LT(reply.timeout.count(), 0);  // no read time-out set: none on the wait
}

// Past the read time-out the statement fails as on a blocking thread: the
// client gives up (the waiter's wait ran out) and the statement is killed.
TEST(NonBlockingWaits, TheReadTimeOutStillEndsAStatement) {
    db::ConnectSettings s = dbtest::Settings();
    s.readTimeout = 1s;
    s.statementTimeout = 1h;  // the watch stays out of it
    auto fail = [&](db::Connection& conn) -> db::DbError {
        try {
            conn.Run("SELECT SLEEP(5) AS s", {}, false);
        } catch (const db::DbError& err) {
            return err;
        }
        return db::DbError(0, "the statement ran to its end");
    };
    auto blocking = db::Connection::Open(s);
    db::DbError before = fail(*blocking);
    EXPECT_EQ(before.number(), 2013u) << before.what();

    RecordingWaiter waiter;
    db::WaiterScope scope(&waiter);
    auto conn = db::Connection::Open(s);
    db::DbError after = fail(*conn);
    EXPECT_EQ(after.number(), before.number());
    EXPECT_STREQ(after.what(), before.what());
    EXPECT_TRUE(conn->broken());
    auto waits = waiter.socketWaits();
    auto ranOut = std::find_if(waits.begin(), waits.end(), [](const auto& w) { return w.ready == 0; });
    ASSERT_NE(ranOut, waits.end());
    EXPECT_EQ(ranOut->timeout, 1000ms);
    // The kill that followed was sent from this thread, through its waiter too.
    EXPECT_NE(ranOut + 1, waits.end());
}

}  // namespace
