// A statement run for a request whose client went (the thread's stop token
// is stopped) is killed on the server as one past its time-out, once it has
// run on for its grace: whether the client went before the statement began
// or while it ran. One that ends within the grace, and the rollback after
// it, leave the connection whole for the next request.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "core/stop_token_scope.hpp"
#include "db/db_error.hpp"
#include "db/db_test_env.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/statement_watch.hpp"

namespace {

using namespace std::chrono_literals;

enum class Gone {
    Never,
    Before,      // before the statement: it is not sent
    While,       // while it runs
    InBetween,   // after the transaction's statement, before its rollback
};

struct GoneCase {
    std::string name;
    Gone gone;
    std::string sleep;  // seconds the statement sleeps on the server
    bool ends;          // the statement runs to its end, and its connection serves on
};

class ClientGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ClientGone, TheStatementIsKilledAfterItsGrace) {
    const GoneCase& tc = GetParam();
    db::ConnectSettings s = dbtest::Settings();
    s.statementTimeout = 60000ms;
    // Far longer than the short statement, far shorter than the long one.
    s.clientGoneGrace = 2000ms;
    db::Engine engine(s);
    std::stop_source client;
    if (tc.gone == Gone::Before) client.request_stop();
    std::jthread leaves;
    if (tc.gone == Gone::While) {
        leaves = std::jthread([client]() mutable {
            std::this_thread::sleep_for(200ms);
            client.request_stop();
        });
    }
    const std::string sql = "SELECT 1 AS one, SLEEP(" + tc.sleep + ") AS slept";
    const auto started = std::chrono::steady_clock::now();
    {
        const std::stop_token token = client.get_token();
        core::StopTokenScope scope(token);
        db::Session session(engine);
        if (tc.gone == Gone::InBetween) session.Begin();
        try {
            EXPECT_EQ(session.Query(sql).size(), 1u);
            EXPECT_TRUE(tc.ends) << "the statement ran to its end";
        } catch (const db::DbError& err) {
            EXPECT_FALSE(tc.ends) << err.what();
            EXPECT_EQ(err.number(), db::kStatementTimedOut) << err.what();
        }
        if (tc.gone == Gone::InBetween) client.request_stop();
        // The session ends here: a transaction's rollback runs with the client gone.
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    if (!tc.ends) return;
    EXPECT_EQ(engine.pool().stats().idle, 1u) << "the connection was given up";
    engine.Query("SELECT 1");
    EXPECT_EQ(engine.pool().stats().opened, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientGone,
    ::testing::Values(GoneCase{"never", Gone::Never, "1", true}, GoneCase{"before", Gone::Before, "60", false},
                      GoneCase{"while", Gone::While, "60", false},
                      GoneCase{"while_ending_within_its_grace", Gone::While, "0.5", true},
                      GoneCase{"before_the_rollback", Gone::InBetween, "0", true}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

}  // namespace
