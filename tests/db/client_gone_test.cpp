// A statement run for a request whose client went (the thread's stop token
// is stopped) is killed on the server at once, as one past its time-out:
// whether the client went before the statement began or while it ran.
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

enum class Gone { Never, Before, While };

struct GoneCase {
    std::string name;
    Gone gone;
};

class ClientGone : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ClientGone, TheStatementIsKilledAtOnce) {
    const GoneCase& tc = GetParam();
    db::ConnectSettings s = dbtest::Settings();
    s.statementTimeout = 60000ms;
    db::Engine engine(s);
    std::stop_source client;
    if (tc.gone == Gone::Before) client.request_stop();
    std::jthread leaves;
    if (tc.gone == Gone::While) {
        leaves = std::jthread([client]() mutable {
            std::this_thread::sleep_for(500ms);
            client.request_stop();
        });
    }
    const std::stop_token token = client.get_token();
    core::StopTokenScope scope(token);
    db::Session session(engine);
    const std::string sql =
        tc.gone == Gone::Never ? "SELECT 1 AS one, SLEEP(1) AS slept" : "SELECT 1 AS one, SLEEP(60) AS slept";
    const auto started = std::chrono::steady_clock::now();
    if (tc.gone == Gone::Never) {
        EXPECT_EQ(session.Query(sql).size(), 1u);
        return;
    }
    try {
        session.Query(sql);
        ADD_FAILURE() << "the statement ran to its end";
    } catch (const db::DbError& err) {
        EXPECT_EQ(err.number(), db::kStatementTimedOut) << err.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientGone,
                         ::testing::Values(GoneCase{"never", Gone::Never}, GoneCase{"before", Gone::Before},
                                           GoneCase{"while", Gone::While}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

}  // namespace
