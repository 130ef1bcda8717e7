// A statement never outlives its time-out on the server: past the statement
// time-out (the connection's or the session's) the watch kills it, and after
// a client read that gave up it is killed as well. Either way the caller gets
// an error and the process list holds none of its statements.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "db/db_error.hpp"
#include "db/db_test_env.hpp"
#include "db/recording_waiter.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/statement_watch.hpp"

namespace {

using namespace std::chrono_literals;

struct WatchCase {
    std::string name;
    std::chrono::milliseconds statementTimeout;  // of the connection settings
    std::chrono::seconds readTimeout;
    std::chrono::milliseconds sessionTimeout;
    unsigned error;  // the number the caller sees
    bool inTransaction;
};

class StatementWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(StatementWatch, KilledOnTheServer) {
    const WatchCase& tc = GetParam();
    db::ConnectSettings s = dbtest::Settings();
    s.statementTimeout = tc.statementTimeout;
    s.readTimeout = tc.readTimeout;
    db::Engine engine(s);
    std::string marker = "watch-" + tc.name;
    {
        db::Session session(engine);
        session.SetStatementTimeout(tc.sessionTimeout);
        if (tc.inTransaction) session.Begin();
        try {
            session.Query("SELECT ? AS marker, SLEEP(60) AS slept", db::Params{db::Value(marker)});
            ADD_FAILURE() << "the statement ran to its end";
        } catch (const db::DbError& err) {
            EXPECT_EQ(err.number(), tc.error) << err.what();
        }
        EXPECT_EQ(dbtest::StatementsLeft(marker), 0);
    }
    // The killed connection went; the engine goes on with a new one.
    EXPECT_EQ(engine.Query("SELECT 1 AS one").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatementWatch,
    ::testing::Values(
        WatchCase{"connection_timeout", 1000ms, 0s, 0ms, db::kStatementTimedOut, false},
        WatchCase{"session_timeout", 0ms, 0s, 1000ms, db::kStatementTimedOut, false},
        WatchCase{"session_shorter_than_read", 0ms, 30s, 1000ms, db::kStatementTimedOut, true},
        WatchCase{"read_timeout", 3600000ms, 1s, 0ms, 2013, false},
        WatchCase{"read_timeout_in_transaction", 3600000ms, 1s, 0ms, 2013, true}),
    [](const ::testing::TestParamInfo<WatchCase>& info) { return info.param.name; });

TEST(StatementWatchQuick, StatementWithinItsTimeOutKeepsItsConnection) {
    db::ConnectSettings s = dbtest::Settings();
    s.statementTimeout = 30000ms;
    db::Engine engine(s);
    db::Session session(engine);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(session.Query("SELECT CONNECTION_ID() AS id").size(), 1u);
    EXPECT_EQ(engine.pool().stats().opened, 1u);
}

// The owner of a statement whose kill is under way waits for it through its
// waiter. The kill goes to a listener that never greets, so it takes the
// whole connect time-out.
TEST(StatementWatchQuick, TheOwnerParksWhileItsKillIsUnderWay) {
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    db::ConnectSettings silent = dbtest::Settings();
    silent.port = ntohs(addr.sin_port);
    silent.connectTimeout = 3s;

    dbtest::RecordingWaiter waiter;
    db::WaiterScope scope(&waiter);
    {
        db::WatchedStatement watch(silent, 1, 10ms);
        std::this_thread::sleep_for(300ms);  // past the time-out, while the kill waits for a greeting
        EXPECT_TRUE(watch.Killed());
    }
    EXPECT_EQ(waiter.parks(), std::vector<bool>{true});
    ::close(listener);
}

}  // namespace
