// A request's deadline ends its database waits: a statement without a
// time-out of its own is killed on the server at the deadline, and a wait
// for a pooled connection gives up at it, long before the pool's own limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/deadline.hpp"
#include "db/db_error.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/statement_watch.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(RequestDeadline, KillsAStatementWithoutATimeOutOfItsOwn) {
    db::Engine engine(dbtest::Settings());
    const auto start = Clock::now();
    {
        core::Deadline deadline;
        core::DeadlineScope scope(&deadline);
        core::SetCurrentDeadline(core::Deadline::FromDuration(500ms));
        db::Session session(engine);
        try {
            session.Query("SELECT 'deadline-statement' AS marker, SLEEP(60) AS slept");
            ADD_FAILURE() << "the statement ran to its end";
        } catch (const db::DbError& err) {
            EXPECT_EQ(err.number(), db::kStatementTimedOut) << err.what();
        }
    }
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(dbtest::StatementsLeft("deadline-statement"), 0);
}

TEST(RequestDeadline, EndsTheWaitForAPooledConnection) {
    db::Engine engine(dbtest::Settings());
    engine.SetMaxOpenConns(1);
    engine.pool().SetWaitLimit(30s);
    db::Session holder(engine);
    holder.Query("SELECT 1");
    core::Deadline deadline;
    core::DeadlineScope scope(&deadline);
    core::SetCurrentDeadline(core::Deadline::FromDuration(300ms));
    const auto start = Clock::now();
    try {
        engine.Query("SELECT 1");
        FAIL() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_NE(std::string(err.what()).find("no free connection"), std::string::npos) << err.what();
    }
    EXPECT_LT(Clock::now() - start, 5s);
}

}  // namespace
