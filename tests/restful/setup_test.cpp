// The database step of the start-up: in this process, and in the built server.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <vector>

#include "core/setting.hpp"
#include "db/db_test_env.hpp"
#include "restful/setup.hpp"
#include "support/program_dir.hpp"
#include "support/regex.hpp"

namespace {

using dbtest::Db;
using testsupport::ProgramDir;

// A console line of the standard logger (the log directory's line may come first).
const testsupport::Regex kStamp(R"((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");

// Every connection field of the global settings is overwritten before Setup() runs, because
// Setup() takes no arguments and reads them from there. The engine it makes stays in
// restful::Engine after this test, and the idle connection test further down relies on that.
TEST(Setup, MakesTheEngineFillsTheCacheAndTurnsTheEchoOn) {
    Db().Exec("DELETE FROM apisql");
    Db().Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('getOne', 'SELECT 1 AS one', '', 1)");
    auto s = dbtest::Settings();
    // The setting holds host and port as one text, joined with a colon in the same form that
    // ConnectSettings::FromHost is given below.
    setting::DatabaseSetting.Host = s.host + ":" + std::to_string(s.port);
    setting::DatabaseSetting.User = s.user;
    setting::DatabaseSetting.Password = s.password;
    setting::DatabaseSetting.Name = s.database;
    setting::DatabaseSetting.ShowSqlLog = false;
    setting::DatabaseSetting.CacheApiSql = true;

    ::testing::internal::CaptureStdout();
    restful::Setup();
    std::string during = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(during, "");  // ShowSqlLog off: the start-up fill is not echoed
    ASSERT_NE(restful::Engine, nullptr);
    ASSERT_NE(restful::Apisql_cache, nullptr);
    EXPECT_TRUE(restful::Engine->ShowSQL());
    EXPECT_EQ(restful::Apisql_cache->Find("getOne")->sql, "SELECT 1 AS one");

    // A second initialisation changes nothing.
    db::Engine* engine = restful::Engine;
    // The address and pool numbers differ from the first set-up, so an engine built anew would
    // show as another pointer or as a changed echo flag.
    restful::SQLInit(db::ConnectSettings::FromHost("127.0.0.1:1", "x", "y", "z"), 1, 1, false);
    EXPECT_EQ(restful::Engine, engine);
    EXPECT_TRUE(restful::Engine->ShowSQL());

    ::testing::internal::CaptureStdout();
    // The captured output is compared whole. The lookup has to come from the cache filled at
    // start-up, since a read of apisql would add a second [SQL] line. The named password parameter
    // must be echoed as *** and not by its value.
    db::Session session(*restful::Engine);
    EXPECT_EQ(restful::GetSqlByName("getOne", session).sql, "SELECT 1 AS one");
    restful::Engine->Query("SELECT ? AS v", db::Params{db::Named("password", "hidden")});
    std::string after = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(after, "[SQL] SELECT ? AS v [***]\n");
}

// A case names just the database settings it changes, and message is a part of the text expected
// on the error output.
struct FailureCase {
    const char* name;
    ProgramDir::Settings settings;
    const char* message;
};

class DatabaseStartupFailure : public ::testing::TestWithParam<FailureCase> {};

// The built program runs as a child process, because a failed database step ends the process with
// status 1, which would end the test run too.
TEST_P(DatabaseStartupFailure, EndsTheProcessWithTheMessage) {
    ProgramDir program(GetParam().settings, &Db());
    auto r = program.Run({"install"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(kStamp.Search(r.err)) << r.err;
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("install"), std::string::npos) << r.out;
}

// The first message stops at the opening bracket and the second starts at the closing one, so the
// error number between them can differ from platform to platform without breaking a case.
const FailureCase kDatabaseStartupFailureCases[] = {
    FailureCase{"unreachable", {{"database", {{"Host", "127.0.0.1:1"}}}},
                "Can't connect to server on '127.0.0.1' ("},
    // The client's text names neither the port nor what its errno means.
    FailureCase{"unreachableAddress",
                {{"database", {{"Host", "127.0.0.1:1"}}}},
                ") [host 127.0.0.1, port 1: "},
    FailureCase{"badPort", {{"database", {{"Host", "127.0.0.1:x"}}}}, "invalid port"},
    FailureCase{"wrongPassword",
                {{"database", {{"Password", "wrong"}}}},
                "Error 1045: Access denied"}};

// The names become part of the test names, so they must be unique and hold just letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DatabaseStartupFailure,
    ::testing::ValuesIn(kDatabaseStartupFailureCases),
    [](const auto& info) { return std::string(info.param.name); });


TEST(Setup, KeepsAnIdleConnectionPerWorkerWithNetworkTimeouts) {
    ASSERT_NE(restful::Engine, nullptr);  // made by the test before
    EXPECT_EQ(restful::Engine->settings().readTimeout, std::chrono::seconds(120));
    EXPECT_EQ(restful::Engine->settings().writeTimeout, std::chrono::seconds(120));
    {
        // All 40 sessions are held at once, which forces 40 separate connections. Closed one by
        // one, they could share a single one.
        std::vector<std::unique_ptr<db::Session>> sessions;
        for (int i = 0; i < 40; ++i) {
            sessions.push_back(std::make_unique<db::Session>(*restful::Engine));
            sessions.back()->Query("SELECT 1");
        }
    }
    // Counted after the block has ended, when the sessions are destroyed and their connections are
    // back in the pool. The pool may hold others as well, hence "at least".
    EXPECT_GE(restful::Engine->pool().stats().idle, 40u);
}

TEST(DatabaseStartup, ShowSqlLogDecidesWhetherTheFillIsEchoed) {
    for (bool show : {false, true}) {
        ProgramDir program({{"database", {{"ShowSqlLog", show ? "true" : "false"}}}}, &Db());
        auto p = program.Start();
        // The signal is sent after the server reports that it listens, so the start-up is not cut
        // short and its output can be judged.
        ASSERT_TRUE(p.WaitFor("start https server listening port")) << show;
        p.Signal(SIGTERM);
        auto r = p.Finish();
        // Comparing with show tests both directions: the statement must appear when the setting is
        // on and be absent when it is off.
        bool echoed = r.out.find("[SQL] SELECT sqlname, sqlstr, params FROM apisql WHERE ENABLE > 0") != std::string::npos;
        EXPECT_EQ(echoed, show) << r.out;
    }
}

}  // namespace
