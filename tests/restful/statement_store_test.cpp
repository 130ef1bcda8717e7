// The statement cache and the three lookups over table apisql, with an
// injected clock for the entries' lifetime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "restful/statement_store.hpp"
#include "db/db_test_env.hpp"

namespace {

using namespace std::chrono_literals;
using dbtest::Db;
using restful::NamedSql;

// The injected clocks count in nanoseconds, so 600 seconds are 600 * kSecond = 600,000,000,000.
constexpr int64_t kSecond = 1'000'000'000;

// Entry "a" is stored at 0 and found at 599 seconds, but gone at exactly 600, so the end of the
// lifetime is exclusive. Entry "b" is stored at 599 and is one second old when "a" expires, which
// shows that each entry counts from its own storing.
TEST(NamedSqlCache, EntriesLiveSixHundredSecondsFromTheirStoring) {
    std::atomic<int64_t> now{0};
    restful::NamedSqlCache cache([&] { return now.load(); });
    cache.Store("a", {"SELECT 1", ""});
    now = 599 * kSecond;
    EXPECT_EQ(cache.Find("a"), (NamedSql{"SELECT 1", ""}));
    cache.Store("b", {"SELECT 2", "x"});
    now = 600 * kSecond;
    EXPECT_FALSE(cache.Find("a"));  // expired: never served, even before a sweep
    EXPECT_TRUE(cache.Find("b"));
    // size() counts expired entries until a sweep removes them: "a" is no longer found but is
    // still one of the two. Sweep() returns how many it removed.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.Sweep(), 1u);
    EXPECT_EQ(cache.size(), 1u);
    cache.Store("b", {"SELECT 3", "y"});  // storing again starts a new lifetime
    now = 1198 * kSecond;
    EXPECT_EQ(cache.Find("b"), (NamedSql{"SELECT 3", "y"}));
    EXPECT_FALSE(cache.Find("B"));  // names compare exactly
}

// Whether a cached text only reads is worked out once, as it is stored, and
// an entry stored again is judged again.
TEST(NamedSqlCache, KnowsWhetherAStoredTextOnlyReads) {
    restful::NamedSqlCache cache;
    // A SELECT ... FOR UPDATE locks the rows it reads, so it counts as not only reading although
    // it starts like a plain query.
    const struct {
        const char* sql;
        bool readsOnly;
    } cases[] = {
        {"SELECT id FROM pasture WHERE id = ?", true},
        {"UPDATE pasture SET name = ? WHERE id = ?", false},
        {"SELECT id FROM pasture FOR UPDATE", false},
    };
    for (const auto& c : cases) {
        // The same name is used in every round, so each Store replaces the entry before it. A flag
        // kept from the first text would show up as a wrong answer for the UPDATE.
        cache.Store("q", {c.sql, ""});
        auto found = cache.Find("q");
        ASSERT_TRUE(found) << c.sql;
        EXPECT_EQ(found->readsOnly, c.readsOnly) << c.sql;
    }
}

TEST(NamedSqlCache, TheSweepTaskRemovesExpiredEntries) {
    // Atomic, because the sweep task reads the clock while the test moves it. It is declared
    // before the cache, which calls the lambda that refers to it, so it is destroyed after the
    // cache.
    std::atomic<int64_t> now{0};
    restful::NamedSqlCache cache([&] { return now.load(); });
    cache.Store("a", {"SELECT 1", ""});
    cache.StartSweep(2ms);
    now = 601 * kSecond;
    // Waits for at most 2000 sleeps of a millisecond and leaves as soon as the cache is empty, so
    // a quick sweep costs little time.
    for (int i = 0; i < 2000 && cache.size() > 0; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(cache.size(), 0u);
}

// The table rows are made once for the suite, while clock, engine, cache and settings are new for
// each test. A test that changes a row therefore has to put it back, but starts with an empty
// cache at time 0.
class Lookups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Db().Exec("DELETE FROM apisql");
        // Each row stands for one case: a plain statement, one with quotes and a pipe, NULL
        // params, a disabled row, and two enabled rows that share a name.
        Db().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('getA', 'SELECT 1 AS a WHERE ? = ?', 'x,y', 1), "
            "('getPipe', 'SELECT 1 AS a FROM dual WHERE 1 = 1 || ''|'' = ''|''', 'p', 1), "
            "('getNullParams', 'SELECT 2 AS b', NULL, 1), "
            "('getOff', 'SELECT 3', '', 0), "
            "('getTwice', 'SELECT ''first''', '', 1), "
            "('getTwice', 'SELECT ''second''', '', 1)");
    }

    // Changes the table and leaves the cache alone, which is how the tests tell a cached text from
    // a fresh one. Both arguments go between single quotes as they are, so they must not contain
    // quotes themselves.
    void SetText(const std::string& name, const std::string& sql) {
        Db().Exec("UPDATE apisql SET sqlstr = '" + sql + "' WHERE sqlname = '" + name + "'");
    }

    // The order of these members matters: cache uses now, and store is built from engine, cache
    // and settings, so each must exist before the one that needs it. Tests change settings after
    // store is built and expect it to notice.
    std::atomic<int64_t> now{0};
    db::Engine engine{dbtest::Settings()};
    restful::NamedSqlCache cache{[this] { return now.load(); }};
    setting::Database settings;
    restful::StatementStore store{engine, cache, settings};
};

TEST_F(Lookups, StartUpFillKeepsTheLastOfANameAndOnlyEnabledRows) {
    store.SetCacheSql();
    // Six rows give four entries: getOff is disabled, and the two getTwice rows end up as one.
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_EQ(cache.Find("getTwice")->sql, "SELECT 'second'");
    EXPECT_FALSE(cache.Find("getOff"));
    EXPECT_EQ(cache.Find("getNullParams"), (NamedSql{"SELECT 2 AS b", ""}));
    EXPECT_EQ(cache.Find("getPipe"), (NamedSql{"SELECT 1 AS a FROM dual WHERE 1 = 1 || '|' = '|'", "p"}));
}

// Each read at time 0 also stores its text, so the cache ends up with the "11" version. After the
// table is set back, GetSqlByName still answers "11", and at 600 seconds the entry has expired and
// the table's text returns.
TEST_F(Lookups, WithCacheOffTheTableIsReadEveryTimeAndTheCacheKeepsWhatWasRead) {
    settings.CacheApiSql = false;
    db::Session s(engine);
    EXPECT_EQ(store.GetSqlByNameDBT("getA", s), (NamedSql{"SELECT 1 AS a WHERE ? = ?", "x,y"}));
    SetText("getA", "SELECT 11 AS a WHERE ? = ?");
    EXPECT_EQ(store.GetSqlByNameDBT("getA", s).sql, "SELECT 11 AS a WHERE ? = ?");
    EXPECT_EQ(store.GetSqlByNameDB("getA").sql, "SELECT 11 AS a WHERE ? = ?");
    SetText("getA", "SELECT 1 AS a WHERE ? = ?");
    // GetSqlByName serves the cached text whenever there is one.
    EXPECT_EQ(store.GetSqlByName("getA", s).sql, "SELECT 11 AS a WHERE ? = ?");
    now = 600 * kSecond;
    EXPECT_EQ(store.GetSqlByName("getA", s).sql, "SELECT 1 AS a WHERE ? = ?");
}

TEST_F(Lookups, WithCacheOnAStoredEntryIsServedForTenMinutes) {
    settings.CacheApiSql = true;
    store.SetCacheSql();
    SetText("getNullParams", "SELECT 22 AS b");
    db::Session s(engine);
    now = 599 * kSecond;
    EXPECT_EQ(store.GetSqlByNameDB("getNullParams").sql, "SELECT 2 AS b");
    EXPECT_EQ(store.GetSqlByNameDBT("getNullParams", s).sql, "SELECT 2 AS b");
    // One second later the entry from the fill has expired, so the lookup reads the changed row.
    // Its NULL params come back as an empty text.
    now = 600 * kSecond;
    EXPECT_EQ(store.GetSqlByNameDB("getNullParams"), (NamedSql{"SELECT 22 AS b", ""}));
    // Puts the text back for the other tests of the suite, which share the rows.
    SetText("getNullParams", "SELECT 2 AS b");
}

// A disabled row and an absent name are treated alike: the answer is an empty NamedSql and no
// error. As the miss is not stored, it cannot hide a row that is enabled later.
TEST_F(Lookups, ANameWithoutAnEnabledRowAnswersEmptyAndStoresNothing) {
    db::Session s(engine);
    for (const char* name : {"getOff", "noSuchName"}) {
        EXPECT_EQ(store.GetSqlByNameDB(name), NamedSql{}) << name;
        EXPECT_EQ(store.GetSqlByName(name, s), NamedSql{}) << name;
    }
    EXPECT_EQ(cache.size(), 0u);
}

// The table's comparison ignores case while the cache's does not. The entry is kept under the
// spelling asked for, so one row can be cached under several names.
TEST_F(Lookups, ANameInAnotherCaseIsFoundByTheTableAndStoredAsAsked) {
    settings.CacheApiSql = true;
    db::Session s(engine);
    EXPECT_EQ(store.GetSqlByNameDBT("GETA", s).params, "x,y");
    EXPECT_TRUE(cache.Find("GETA"));
    EXPECT_FALSE(cache.Find("getA"));
}

TEST_F(Lookups, AFailedReadIsReportedAndNothingIsCached) {
    settings.CacheApiSql = true;
    Db().Exec("RENAME TABLE apisql TO apisql_away");
    db::Session s(engine);
    // One lookup per round, each inside its own try, since the first exception would otherwise
    // skip the other two.
    for (int variant = 0; variant < 3; ++variant) {
        try {
            if (variant == 0) store.GetSqlByNameDB("getA");
            if (variant == 1) store.GetSqlByNameDBT("getA", s);
            if (variant == 2) store.GetSqlByName("getA", s);
            // Adds a failure without leaving the test, as FAIL() would, so the table still gets
            // its name back below.
            ADD_FAILURE() << "no error in variant " << variant;
        } catch (const db::DbError& err) {
            EXPECT_EQ(err.number(), 1146u) << err.what();
        }
    }
    store.SetCacheSql();  // the start-up fill stays silent
    Db().Exec("RENAME TABLE apisql_away TO apisql");
    EXPECT_EQ(cache.size(), 0u);
}

// The two lines are printed wherever the answer comes from, be it the table, the cache or no row
// at all, so three lookups give six lines.
TEST_F(Lookups, ShowGetSqllogPrintsTwoLinesForEveryLookup) {
    settings.ShowGetSqllog = true;
    settings.CacheApiSql = true;
    db::Session s(engine);
    ::testing::internal::CaptureStdout();
    store.GetSqlByNameDB("getA");       // table read
    store.GetSqlByNameDB("getA");       // cache hit
    store.GetSqlByName("missing", s);   // no enabled row
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "apisql:SELECT 1 AS a WHERE ? = ?\nparam:x,y\n"
              "apisql:SELECT 1 AS a WHERE ? = ?\nparam:x,y\n"
              "apisql:\nparam:\n");
}

struct CheckCase {
    const char* sql;
    bool refused;
};

class SqlCheck : public ::testing::TestWithParam<CheckCase> {};

// The check looks at the bare text and knows nothing of SQL quoting, so a semicolon inside a
// literal such as 'a;b' is refused too, while an empty text passes.
TEST_P(SqlCheck, RefusesEverySemicolon) {
    if (GetParam().refused) {
        // Written as try and catch because the message is checked as well as the type.
        try {
            restful::sqlCheckParam(GetParam().sql);
            FAIL() << "not refused";
        } catch (const core::Error& err) {
            EXPECT_STREQ(err.what(), "can not have ;");
        }
    } else {
        EXPECT_NO_THROW(restful::sqlCheckParam(GetParam().sql));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SqlCheck,
                         ::testing::Values(CheckCase{"SELECT 1", false}, CheckCase{"SELECT 1;", true},
                                           CheckCase{"SELECT 1; DROP TABLE x", true},
                                           CheckCase{"SELECT 'a;b' AS t", true}, CheckCase{";", true},
                                           CheckCase{"", false}));

}  // namespace
