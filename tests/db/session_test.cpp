// Sessions on the real server: transactions, release on every way out,
// prepared statement reuse, procedure results, and errors that end a transaction.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <stdexcept>

#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/db_test_env.hpp"

namespace {

using dbtest::Db;

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Db().Exec("CREATE TABLE IF NOT EXISTS items (id INT PRIMARY KEY, name VARCHAR(20)) ENGINE=InnoDB");
        Db().Exec(
            "CREATE PROCEDURE IF NOT EXISTS two_results() BEGIN SELECT 1 AS a; SELECT 2 AS b, 3 AS c; END");
    }
    void SetUp() override { Db().Exec("DELETE FROM items"); }

    int64_t Count() { return *engine.Query("SELECT COUNT(*) AS n FROM items").Get(0, "n")->ToInt64(); }
    // A status counter of the connection that the session holds.
    static int64_t StatusOf(db::Session& s, const char* name) {
        return *s.Query(std::string("SELECT VARIABLE_VALUE AS v FROM information_schema.SESSION_STATUS "
                                    "WHERE VARIABLE_NAME = '") + name + "'")
                    .Get(0, "v")
                    ->ToInt64();
    }

    db::Engine engine{dbtest::Settings()};
};

TEST_F(SessionTest, CommitMakesTheRowsVisible) {
    db::Session s(engine);
    s.Begin();
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "a"});
    EXPECT_EQ(Count(), 0);
    s.Commit();
    EXPECT_EQ(Count(), 1);
    EXPECT_FALSE(s.InTransaction());
}

TEST_F(SessionTest, ADroppedSessionLeavesNothingCommittedAndReturnsItsConnection) {
    auto handler = [&] {
        db::Session s(engine);
        s.Begin();
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "a"});
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{2, "b"});
        throw std::runtime_error("handler failed half-way");
    };
    EXPECT_THROW(handler(), std::runtime_error);
    EXPECT_EQ(engine.pool().stats().open, engine.pool().stats().idle);
    EXPECT_EQ(Count(), 0);
    // The returned connection carries no open transaction into its next use.
    db::Session next(engine);
    next.Run("INSERT INTO items VALUES (?, ?)", db::Params{3, "c"});
    next.Close();
    EXPECT_EQ(Count(), 1);
}

// From its first transaction on a connection runs with autocommit off: a
// later begin sends nothing (the server opens the transaction at the first
// statement), and a statement outside a transaction still commits on its own.
TEST_F(SessionTest, BeginsAfterTheFirstCostNoRoundTrip) {
    db::Session s(engine);
    auto counter = [&](const char* name) { return StatusOf(s, name); };
    int64_t switches = counter("COM_SET_OPTION");
    for (int i = 1; i <= 3; ++i) {
        s.Begin();
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{i, "t"});
        EXPECT_EQ(Count(), i - 1);
        if (i == 2) {
            s.Rollback();
            s.Begin();
            s.Run("INSERT INTO items VALUES (?, ?)", db::Params{i, "t"});
        }
        s.Commit();
        EXPECT_EQ(Count(), i);
    }
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{4, "outside"});
    EXPECT_EQ(Count(), 4);  // committed without a COMMIT
    EXPECT_EQ(counter("COM_BEGIN"), 0);
    // Off at the first begin, on again for the statement outside; the
    // counters' own reads ran outside a transaction too.
    EXPECT_EQ(counter("COM_SET_OPTION") - switches, 2);
}

// A transaction that holds one read is that statement alone on a connection
// in autocommit mode: nothing but the statement reaches the server. A
// statement after the read still gets a transaction, which commits or rolls
// back whole; a connection left in autocommit-off mode by it is switched back
// for the next one read, which costs what its commit would have.
TEST_F(SessionTest, AOneReadTransactionIsTheStatementAlone) {
    Db().Exec("INSERT INTO items VALUES (1, 'one')");
    db::Session s(engine);
    auto counter = [&](const char* name) { return StatusOf(s, name); };
    auto sent = [&] { return counter("COM_COMMIT") + counter("COM_ROLLBACK") + counter("COM_SET_OPTION"); };
    auto readOne = [&] {
        s.Begin(db::Policy::OneRead);
        auto rows = s.Query("SELECT name FROM items WHERE id = ?", db::Params{1});
        EXPECT_EQ(rows.Get(0, "name")->AsText(), "one");
        EXPECT_TRUE(s.InTransaction());
    };
    const int64_t before = sent();
    const int64_t commits = counter("COM_COMMIT");
    for (bool commit : {true, false, true}) {
        readOne();
        commit ? s.Commit() : s.Rollback();
        EXPECT_FALSE(s.InTransaction());
    }
    s.Begin(db::Policy::OneRead);
    s.Commit();  // nothing read: nothing to end either
    EXPECT_EQ(sent() - before, 0);

    for (bool commit : {false, true}) {
        readOne();
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{2, "two"});
        EXPECT_EQ(Count(), 1);  // inside the transaction that the write opened
        commit ? s.Commit() : s.Rollback();
        EXPECT_EQ(Count(), commit ? 2 : 1);
    }

    const int64_t switches = counter("COM_SET_OPTION");
    s.Begin();
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{3, "three"});
    s.Commit();
    readOne();
    s.Commit();
    EXPECT_EQ(counter("COM_COMMIT") - commits, 2);  // the writes' alone
    // Off for the write, on for the read (the counter's own read runs in autocommit too).
    EXPECT_EQ(counter("COM_SET_OPTION") - switches, 2);
    s.Close();
    EXPECT_EQ(engine.pool().stats().open, engine.pool().stats().idle);
}

TEST_F(SessionTest, RollbackUndoes) {
    db::Session s(engine);
    s.Begin();
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "a"});
    s.Rollback();
    EXPECT_EQ(Count(), 0);
    s.Rollback();  // nothing open: nothing happens
    s.Commit();
}

TEST_F(SessionTest, OnePrepareForManyExecutes) {
    db::Session s(engine);
    auto status = [&](const char* name) {
        auto rows = s.Query("SELECT VARIABLE_VALUE AS v FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME = ?",
                            db::Params{name});
        return *rows.Get(0, "v")->ToInt64();
    };
    int64_t prepares = status("COM_STMT_PREPARE");
    int64_t executes = status("COM_STMT_EXECUTE");
    for (int i = 0; i < 5; ++i) s.Query("SELECT name FROM items WHERE id = ?", db::Params{i});
    EXPECT_EQ(status("COM_STMT_PREPARE") - prepares, 1);  // the SELECT; the status read was prepared before
    EXPECT_EQ(status("COM_STMT_EXECUTE") - executes, 7);  // five SELECTs and two status reads
}

TEST_F(SessionTest, AProcedureCallLeavesTheConnectionInStep) {
    for (bool tx : {false, true}) {
        db::Session s(engine);
        if (tx) s.Begin();  // without parameters in a transaction: the text protocol
        auto rows = s.Query("CALL two_results()");
        ASSERT_EQ(rows.size(), 1u) << tx;
        EXPECT_EQ(rows.Get(0, "a")->ToText(), "1");
        auto after = s.Query("SELECT ? AS v", db::Params{"next"});
        EXPECT_EQ(after.Get(0, "v")->AsText(), "next") << tx;
        auto again = s.Query("CALL two_results()");
        EXPECT_EQ(again.size(), 1u);
        s.Commit();
    }
    EXPECT_EQ(engine.Query("CALL two_results()").size(), 1u);
    EXPECT_EQ(engine.Query("SELECT 5 AS v").size(), 1u);
}

TEST_F(SessionTest, ServerErrorsReadAsNumberAndMessage) {
    db::Session s(engine);
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "a"});
    try {
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "b"});
        FAIL() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_STREQ(err.what(), "Error 1062: Duplicate entry '1' for key 'PRIMARY'");
        EXPECT_FALSE(err.EndsTransaction());
    }
    // The statement and the connection stay usable after a server error.
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{2, "b"});
    EXPECT_EQ(Count(), 2);
}

TEST_F(SessionTest, FourByteCharactersRoundTrip) {
    const std::string cow = "\xF0\x9F\x90\x84 牛";  // U+1F404 and a CJK character
    Db().Exec("CREATE TABLE IF NOT EXISTS wide_texts (id INT PRIMARY KEY, s VARCHAR(20)) DEFAULT CHARSET=utf8mb4");
    engine.Run("REPLACE INTO wide_texts VALUES (?, ?)", db::Params{1, cow});
    EXPECT_EQ(engine.Query("SELECT s FROM wide_texts WHERE s = ?", db::Params{cow}).Get(0, "s")->ToText(), cow);
    db::Session s(engine);
    s.Begin();  // the text protocol
    EXPECT_EQ(s.Query("SELECT s FROM wide_texts").Get(0, "s")->ToText(), cow);
    s.Commit();
}

TEST_F(SessionTest, WrongParameterCountIsRefused) {
    db::Session s(engine);
    try {
        s.Query("SELECT ? AS a, ? AS b", db::Params{1});
        FAIL() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_STREQ(err.what(), "sql: expected 2 arguments, got 1");
    }
}

TEST_F(SessionTest, ALostConnectionEndsTheTransaction) {
    db::Session s(engine);
    s.Begin();
    s.Run("INSERT INTO items VALUES (?, ?)", db::Params{1, "a"});
    int64_t id = *s.Query("SELECT CONNECTION_ID() AS id", db::Params{}).Get(0, "id")->ToInt64();
    Db().Exec("KILL " + std::to_string(id));
    try {
        s.Run("INSERT INTO items VALUES (?, ?)", db::Params{2, "b"});
        FAIL() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_TRUE(err.EndsTransaction());
        EXPECT_EQ(std::string(err.what()).find("Error "), std::string::npos) << err.what();  // the client's own text
    }
    // Nothing more runs in it, and its commit is a failure, not a success.
    EXPECT_THROW(s.Run("INSERT INTO items VALUES (?, ?)", db::Params{3, "c"}), db::DbError);
    EXPECT_THROW(s.Commit(), db::DbError);
    s.Close();
    EXPECT_EQ(Count(), 0);
}

TEST_F(SessionTest, ADeadlockEndsTheTransactionOfItsVictim) {
    Db().Exec("INSERT INTO items VALUES (1, 'a'), (2, 'b')");
    db::Session s1(engine), s2(engine);
    s1.Begin();
    s2.Begin();
    s1.Run("UPDATE items SET name = ? WHERE id = ?", db::Params{"x", 1});
    s2.Run("UPDATE items SET name = ? WHERE id = ?", db::Params{"y", 2});
    auto blocked = std::async(std::launch::async, [&]() -> unsigned {
        try {
            s1.Run("UPDATE items SET name = ? WHERE id = ?", db::Params{"x", 2});
            return 0;
        } catch (const db::DbError& err) {
            return err.number();
        }
    });
    // s1 cannot finish while s2 holds row 2: still running after a while means it waits for the lock.
    ASSERT_EQ(blocked.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "s1 finished without waiting: " << blocked.get();
    unsigned second = 0;
    try {
        s2.Run("UPDATE items SET name = ? WHERE id = ?", db::Params{"y", 1});
    } catch (const db::DbError& err) {
        second = err.number();
    }
    unsigned first = blocked.get();
    ASSERT_TRUE((first == 1213) != (second == 1213)) << first << " " << second;
    db::Session& victim = first == 1213 ? s1 : s2;
    db::Session& winner = first == 1213 ? s2 : s1;
    EXPECT_THROW(victim.Run("UPDATE items SET name = ? WHERE id = ?", db::Params{"z", 1}), db::DbError);
    EXPECT_THROW(victim.Commit(), db::DbError);
    winner.Commit();
    auto rows = engine.Query("SELECT name FROM items ORDER BY id");
    std::string names = rows.Get(0, "name")->AsText() + rows.Get(1, "name")->AsText();
    EXPECT_TRUE(names == "xx" || names == "yy") << names;
}

}  // namespace
