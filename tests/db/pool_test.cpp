// The pool's limits on the real server, with an injected clock for the
// connections' lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/db_test_env.hpp"
#include "db/recording_waiter.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kSecond = 1'000'000'000;

class PoolTest : public ::testing::Test {
protected:
    PoolTest() : engine(dbtest::Settings(), [this] { return now.load(); }) {
        engine.SetMaxIdleConns(10);
        engine.SetMaxOpenConns(1000);
        engine.SetConnMaxLifetime(30s);
    }

    // The server's id of the connection that serves one engine statement.
    int64_t ConnectionId() { return *engine.Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64(); }

    std::atomic<int64_t> now{1000 * kSecond};
    db::Engine engine;
};

// A steady load must not reconnect: past its 30 s a connection that is used
// serves on, and it retires only once it has sat unused for 27 s.
TEST_F(PoolTest, AConnectionInUseServesOnPastItsLifetime) {
    int64_t first = ConnectionId();
    for (int i = 0; i < 6; ++i) {
        now += 10 * kSecond;
        EXPECT_EQ(ConnectionId(), first) << "after " << (i + 1) * 10 << " s";
    }
    now += 26 * kSecond;
    EXPECT_EQ(ConnectionId(), first);  // unused for 26 s: still the same
    now += 27 * kSecond;
    int64_t second = ConnectionId();  // past its age and unused for 27 s
    EXPECT_NE(second, first);
    EXPECT_EQ(engine.pool().stats().opened, 2u);
    EXPECT_EQ(engine.pool().stats().open, 1u);
}

TEST_F(PoolTest, AConnectionThatAgesWhileLeasedIsKeptOnReturnAndRetiresUnused) {
    {
        db::Session s(engine);
        s.Query("SELECT 1");
        now += 31 * kSecond;
    }
    EXPECT_EQ(engine.pool().stats().open, 1u);
    EXPECT_EQ(engine.pool().stats().idle, 1u);
    now += 27 * kSecond;
    ConnectionId();
    EXPECT_EQ(engine.pool().stats().opened, 2u);
    EXPECT_EQ(engine.pool().stats().open, 1u);
}

// A connection left with autocommit off by its transactions goes to the next
// transaction, one in autocommit mode to the next statement outside one,
// whichever came back last: neither pays a switch.
TEST_F(PoolTest, IdleConnectionsGoWhereTheirAutocommitModeFits) {
    auto sessionId = [](db::Session& s) { return *s.Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64(); };
    int64_t transactional = 0;
    int64_t autocommitted = 0;
    {
        db::Session tx(engine);
        tx.Begin();
        transactional = sessionId(tx);
        tx.Commit();
        autocommitted = ConnectionId();  // a second connection, back to the pool first
    }
    ASSERT_NE(transactional, autocommitted);
    EXPECT_EQ(ConnectionId(), autocommitted);
    db::Session next(engine);
    next.Begin();
    EXPECT_EQ(sessionId(next), transactional);
    next.Commit();
}

TEST_F(PoolTest, AtMostTenIdle) {
    {
        std::vector<std::unique_ptr<db::Session>> sessions;
        for (int i = 0; i < 12; ++i) {
            sessions.push_back(std::make_unique<db::Session>(engine));
            sessions.back()->Query("SELECT 1");
        }
        EXPECT_EQ(engine.pool().stats().open, 12u);
    }
    EXPECT_EQ(engine.pool().stats().idle, 10u);
    EXPECT_EQ(engine.pool().stats().open, 10u);
}

TEST_F(PoolTest, IdleConnectionsRetireSpreadOverTheLastTenthOfTheirLifetime) {
    engine.pool().SetLifetimeJitter(0.1);
    engine.SetMaxIdleConns(256);
    {
        std::vector<std::unique_ptr<db::Session>> sessions;
        for (int i = 0; i < 20; ++i) {
            sessions.push_back(std::make_unique<db::Session>(engine));
            sessions.back()->Query("SELECT 1");
        }
    }
    ASSERT_EQ(engine.pool().stats().idle, 20u);
    now += 26 * kSecond;
    ConnectionId();
    EXPECT_EQ(engine.pool().stats().open, 20u);  // none retires before 27 s
    // Between 27 and 30 s they retire, and not all in the same second; an idle
    // connection past its age is closed without being asked for.
    std::vector<size_t> open;
    for (int s = 27; s <= 30; ++s) {
        now += 1 * kSecond;
        ConnectionId();
        open.push_back(engine.pool().stats().open);
    }
    EXPECT_EQ(open.back(), 1u);  // the one opened for the last statement
    EXPECT_GT(std::count_if(open.begin(), open.end(), [](size_t n) { return n > 1 && n < 20; }), 0)
        << open[0] << " " << open[1] << " " << open[2] << " " << open[3];
}

TEST_F(PoolTest, AFreshConnectionIsOpenedEvenWhenIdleOnesWait) {
    int64_t idle = ConnectionId();
    auto conn = engine.pool().AcquireNew();
    EXPECT_NE(static_cast<int64_t>(conn->ServerThreadId()), idle);
    engine.pool().Release(std::move(conn));
    EXPECT_EQ(engine.pool().stats().idle, 2u);
    // At the open limit an idle connection makes room for the fresh one.
    engine.SetMaxOpenConns(2);
    conn = engine.pool().AcquireNew();
    EXPECT_EQ(engine.pool().stats().open, 2u);
    EXPECT_EQ(engine.pool().stats().idle, 1u);
}

TEST_F(PoolTest, WaitingForAFreeConnectionIsBounded) {
    engine.SetMaxOpenConns(2);
    engine.pool().SetWaitLimit(50ms);
    db::Session a(engine), b(engine);
    a.Query("SELECT 1");
    b.Query("SELECT 1");
    try {
        engine.Query("SELECT 1");
        FAIL() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_NE(std::string(err.what()).find("no free connection"), std::string::npos) << err.what();
    }
    // A waiter gets the connection that another returns.
    engine.pool().SetWaitLimit(10s);
    auto waiter = std::async(std::launch::async, [&] { return engine.Query("SELECT 7 AS v").size(); });
    while (engine.pool().stats().waiting == 0) std::this_thread::yield();
    a.Close();
    EXPECT_EQ(waiter.get(), 1u);
}

// A caller at the open limit parks through its waiter: a release from
// another thread wakes it with the connection; with nothing released it
// gives up at the wait limit.
TEST_F(PoolTest, AWaitingCallerParksThroughItsWaiter) {
    engine.SetMaxOpenConns(1);
    auto held = engine.pool().Acquire();
    unsigned long id = held->ServerThreadId();
    dbtest::RecordingWaiter parked;
    auto waiting = std::async(std::launch::async, [&] {
        db::WaiterScope scope(&parked);
        return engine.pool().Acquire();
    });
    while (engine.pool().stats().waiting == 0) std::this_thread::yield();
    std::thread([&] { engine.pool().Release(std::move(held)); }).join();
    held = waiting.get();
    EXPECT_EQ(held->ServerThreadId(), id);
    EXPECT_EQ(parked.parks(), std::vector<bool>{true});
    EXPECT_EQ(engine.pool().stats().waiting, 0u);

    engine.pool().SetWaitLimit(50ms);
    dbtest::RecordingWaiter lonely;
    db::WaiterScope scope(&lonely);
    try {
        engine.pool().Acquire();
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_STREQ(err.what(), "database: no free connection after waiting 50 ms (1 connections open)");
    }
    EXPECT_EQ(lonely.parks(), std::vector<bool>{false});
    EXPECT_EQ(engine.pool().stats().waiting, 0u);
    engine.pool().Release(std::move(held));
}

TEST_F(PoolTest, WaitingCallersAreServedInTheirTurn) {
    engine.SetMaxOpenConns(1);
    auto held = engine.pool().Acquire();
    auto waitFor = [&](size_t n) {
        while (engine.pool().stats().waiting != n) std::this_thread::yield();
    };
    auto first = std::async(std::launch::async, [&] { return engine.pool().Acquire(); });
    waitFor(1);
    auto second = std::async(std::launch::async, [&] { return engine.pool().Acquire(); });
    waitFor(2);
    engine.pool().Release(std::move(held));
    held = first.get();
    EXPECT_EQ(engine.pool().stats().waiting, 1u);  // the second still waits
    engine.pool().Release(std::move(held));
    held = second.get();
    EXPECT_EQ(engine.pool().stats().waiting, 0u);
    engine.pool().Release(std::move(held));
}

// More callers than ever before at once, the limit far: the last one waits for
// a leased connection to come back rather than open one, for the return wait
// at most; past it the pool grows.
struct ReturnCase {
    std::string name;
    std::chrono::milliseconds returnWait;
    bool returned;  // the leased connection comes back while the caller waits
    size_t opened;
};

class PoolReturnWait : public PoolTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(PoolReturnWait, ACallerWithNoneIdleWaitsForOneComingBack) {
    const ReturnCase& tc = GetParam();
    engine.pool().SetReturnWait(tc.returnWait);
    auto held = engine.pool().Acquire();
    const unsigned long id = held->ServerThreadId();
    const auto started = std::chrono::steady_clock::now();
    auto next = std::async(std::launch::async, [&] { return engine.pool().Acquire(); });
    if (tc.returned) {
        while (engine.pool().stats().waiting == 0 && std::chrono::steady_clock::now() - started < 5s) {
            std::this_thread::yield();
        }
        ASSERT_EQ(engine.pool().stats().waiting, 1u) << "the caller opened a connection at once";
        engine.pool().Release(std::move(held));
    }
    auto got = next.get();
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(got->ServerThreadId() == id, tc.returned);
    EXPECT_EQ(engine.pool().stats().opened, tc.opened);
    if (!tc.returned) {
        EXPECT_GE(waited, tc.returnWait);
    }
    EXPECT_LT(waited, 5s);
    engine.pool().Release(std::move(got));
    if (held) engine.pool().Release(std::move(held));
}

INSTANTIATE_TEST_SUITE_P(Cases, PoolReturnWait,
                         ::testing::Values(ReturnCase{"comes_back", 10000ms, true, 1},
                                           ReturnCase{"stays_leased", 200ms, false, 2},
                                           ReturnCase{"no_wait", 0ms, false, 2}),
                         [](const ::testing::TestParamInfo<ReturnCase>& info) { return info.param.name; });

// A waiter woken by a return that another caller took first waits on for
// the next return within its wait, rather than opening a connection.
TEST_F(PoolTest, AWaiterThatLostAReturnedConnectionWaitsForTheNext) {
    engine.pool().SetReturnWait(10000ms);
    auto held = engine.pool().Acquire();
    const auto started = std::chrono::steady_clock::now();
    auto waiter = std::async(std::launch::async, [&] {
        auto c = engine.pool().Acquire();
        std::this_thread::sleep_for(20ms);
        engine.pool().Release(std::move(c));
    });
    while (engine.pool().stats().waiting == 0 && std::chrono::steady_clock::now() - started < 5s) {
        std::this_thread::yield();
    }
    ASSERT_EQ(engine.pool().stats().waiting, 1u);
    // Given back and taken again at once here, most likely before the woken waiter runs.
    engine.pool().Release(std::move(held));
    held = engine.pool().Acquire();
    std::this_thread::sleep_for(50ms);
    engine.pool().Release(std::move(held));
    waiter.get();
    EXPECT_EQ(engine.pool().stats().opened, 1u) << "a woken waiter opened a connection of its own";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(PoolTest, ABrokenConnectionIsNeverHandedOutAgain) {
    int64_t killed = 0;
    {
        db::Session s(engine);
        killed = *s.Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64();
        dbtest::Db().Exec("KILL " + std::to_string(killed));
        EXPECT_THROW(s.Query("SELECT 1"), db::DbError);
    }
    EXPECT_EQ(engine.pool().stats().open, 0u);
    EXPECT_NE(ConnectionId(), killed);
}

// What a database restart does to idle connections: the server closes them.
TEST_F(PoolTest, AnIdleConnectionThatTheServerClosedIsReplacedTransparently) {
    dbtest::Db().Exec("CREATE TABLE IF NOT EXISTS pool_gone (id INT PRIMARY KEY) ENGINE=InnoDB");
    db::Engine watcher(dbtest::Settings());
    auto killIdle = [&] {
        std::vector<std::unique_ptr<db::Session>> sessions;  // two idle connections
        std::vector<int64_t> ids;
        for (int i = 0; i < 2; ++i) {
            sessions.push_back(std::make_unique<db::Session>(engine));
            ids.push_back(*sessions.back()->Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64());
        }
        sessions.clear();
        for (int64_t id : ids) dbtest::Db().Exec("KILL " + std::to_string(id));
        // The kill is done once the server no longer lists the connection.
        for (int64_t id : ids) {
            while (!watcher.Query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID = ?", db::Params{id})
                        .empty()) {
                std::this_thread::yield();
            }
        }
        return ids;
    };
    // A session's first statement (START TRANSACTION) and an engine statement.
    auto killed = killIdle();
    {
        db::Session s(engine);
        s.Begin();
        s.Run("INSERT INTO pool_gone VALUES (?)", db::Params{1});
        int64_t id = *s.Query("SELECT CONNECTION_ID() AS id").Get(0, "id")->ToInt64();
        EXPECT_EQ(std::count(killed.begin(), killed.end(), id), 0);
        s.Commit();
    }
    killed = killIdle();
    int64_t id = ConnectionId();
    EXPECT_EQ(std::count(killed.begin(), killed.end(), id), 0);
    EXPECT_EQ(engine.Query("SELECT COUNT(*) AS n FROM pool_gone").Get(0, "n")->ToText(), "1");
}

TEST_F(PoolTest, AConnectionLeftInATransactionIsNotReused) {
    dbtest::Db().Exec("CREATE TABLE IF NOT EXISTS pool_rows (id INT PRIMARY KEY) ENGINE=InnoDB");
    int64_t first = ConnectionId();
    engine.Run("START TRANSACTION");
    EXPECT_EQ(engine.pool().stats().open, 0u);  // closed, which rolls the transaction back
    engine.Run("INSERT INTO pool_rows VALUES (?)", db::Params{1});
    EXPECT_NE(ConnectionId(), first);
    EXPECT_EQ(engine.Query("SELECT COUNT(*) AS n FROM pool_rows").Get(0, "n")->ToText(), "1");  // autocommit as usual
}

TEST_F(PoolTest, AFailedConnectReleasesItsPlace) {
    db::ConnectSettings bad = dbtest::Settings();
    bad.password = "wrong";
    db::Engine refused(bad);
    refused.SetMaxOpenConns(1);
    for (int i = 0; i < 3; ++i) {
        try {
            refused.Ping();
            FAIL() << "no error";
        } catch (const db::DbError& err) {
            EXPECT_EQ(err.number(), 1045u);
            EXPECT_EQ(std::string(err.what()).rfind("Error 1045: Access denied", 0), 0u) << err.what();
        }
    }
    EXPECT_EQ(refused.pool().stats().open, 0u);
}

TEST(ConnectSettings, FromTheHostSetting) {
    struct Case {
        const char* host;
        const char* name;
        unsigned port;
    };
    for (const Case& c : {Case{"127.0.0.1:3311", "127.0.0.1", 3311}, Case{"db.local", "db.local", 3306},
                          Case{"[::1]:3400", "::1", 3400}, Case{":3401", "127.0.0.1", 3401}}) {
        auto s = db::ConnectSettings::FromHost(c.host, "u", "p", "n");
        EXPECT_EQ(s.host, c.name) << c.host;
        EXPECT_EQ(s.port, c.port) << c.host;
    }
    for (const char* bad : {"h:abc", "h:", "h:70000", "[::1", "[::1]x"}) {
        EXPECT_THROW(db::ConnectSettings::FromHost(bad, "u", "p", "n"), core::Error) << bad;
    }
}

}  // namespace
