// The error-message translation and its background store on the real server.
#include "boundary/errmsg.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "boundary/errmsg_store.hpp"
#include "db/db_error.hpp"
#include "restful/exec.hpp"
#include "restful/setup.hpp"
#include "support/json_values.hpp"
#include "support/test_db.hpp"

namespace {

// Created on first use and then shared by the whole suite, so tests must not rely on the tables
// being new; SetUp empties them instead.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("errmsg");
    return db;
}

class ErrMsg : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Two unique keys on one table let an insert collide on either PRIMARY or uk_code, which
        // the duplicate test needs.
        Db().Exec("CREATE TABLE IF NOT EXISTS twokeys (id INT PRIMARY KEY, code VARCHAR(10), UNIQUE KEY uk_code (code))");
        restful::SQLInit(Db().Settings(), 1000, 10, false);
    }
    void SetUp() override {
        Db().Exec("DELETE FROM err_msg");
        Db().Exec("DELETE FROM twokeys");
    }
    static int64_t Rows(const std::string& err) {
        // The text is bound as a parameter because error texts contain quotes that would end a
        // literal in the SQL.
        db::Params p{db::Param(err)};
        auto rows = restful::Engine->Query("SELECT COUNT(*) AS n FROM err_msg WHERE err = ?", p);
        return *rows.Get(0, "n")->ToInt64();
    }
    static int64_t AllRows() {
        return *restful::Engine->Query("SELECT COUNT(*) AS n FROM err_msg").Get(0, "n")->ToInt64();
    }
    // The text of a statement that fails on the server.
    static std::string Failure(const std::string& sql) {
        try {
            restful::ExecQuery(sql, {});
        } catch (const db::DbError& err) {
            return err.what();
        }
        // Records a test failure but does not stop the test, so an empty text is still returned to
        // the caller.
        ADD_FAILURE() << "did not fail: " << sql;
        return {};
    }
};

struct KeyCase {
    const char* name;
    const char* text;
    const char* key;
};
class Key : public ::testing::TestWithParam<KeyCase> {};
TEST_P(Key, Rewrite) { EXPECT_EQ(boundary::ErrMsgKey(GetParam().text), GetParam().key); }
// The rewrite drops everything up to the last key name, including the value that makes each
// duplicate text different, and keeps the closing quote: "Error 1062: Duplicate entry '1-2' for
// key 'uk_bar'" becomes "Duplicate entry :uk_bar'". Texts without a key part, with nothing after
// the last quote, or about another error stay as they are.
const KeyCase kKeyCases[] = {
    KeyCase{"mysqlDuplicate", "Error 1062: Duplicate entry '1-2' for key 'uk_bar'", "Duplicate entry :uk_bar'"},
    KeyCase{"lastKeyCounts", "Duplicate entry 'a key 'b' for key 'uk'", "Duplicate entry :uk'"},
    KeyCase{"noKeyPart", "Error 1062: Duplicate entry 'x'", "Error 1062: Duplicate entry 'x'"},
    KeyCase{"restOfOneByte", "Duplicate entry 'x' for key '", "Duplicate entry 'x' for key '"},
    KeyCase{"restOfTwoBytes", "Duplicate entry 'x' for key 'k'", "Duplicate entry :k'"},
    KeyCase{"otherError", "Error 1146: Table 'x' for key 'y'", "Error 1146: Table 'x' for key 'y'"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, Key,
    ::testing::ValuesIn(kKeyCases),
    [](const auto& info) { return std::string(info.param.name); });

struct FirstCase {
    const char* name;
    const char* text;
    bool ideograph;
};
class First : public ::testing::TestWithParam<FirstCase> {};
TEST_P(First, Character) { EXPECT_EQ(boundary::StartsWithIdeograph(GetParam().text), GetParam().ideograph); }
// The accepted range runs from 一 (U+4E00) to 龥 (U+9FA5), so the next character, 龦, is already
// outside. The truncated case has only the first two of the three UTF-8 bytes of 库.
const FirstCase kFirstCases[] = {
    FirstCase{"ku", "库存不足", true}, FirstCase{"yi", "一", true},
    FirstCase{"yue", "龥x", true}, FirstCase{"pastLast", "龦", false},
    FirstCase{"fullWidthComma", "，库", false},
    FirstCase{"latin", "Error 1", false},
    FirstCase{"invalidByte", "\xe5\x00", false},
    FirstCase{"truncated", "\xe5\xba", false}, FirstCase{"empty", "", false}};

INSTANTIATE_TEST_SUITE_P(Cases, First,
                         ::testing::ValuesIn(kFirstCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrMsg, EmptyAndIdeographTextsPassWithoutAStore) {
    EXPECT_EQ(boundary::geterrmsg(""), "");
    EXPECT_EQ(boundary::geterrmsg("库存不足"), "库存不足");
    // Without this wait a text queued by mistake might not have reached the table yet, and the
    // count of zero would prove nothing.
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(AllRows(), 0);
}

TEST_F(ErrMsg, ANewTextIsAnsweredAsItIsThenStoredThenItsMessageServed) {
    std::string text = Failure("SELECT * FROM no_such_table");
    ASSERT_EQ(text.rfind("Error 1146: ", 0), 0u) << text;
    // The first answer doesn't wait for the store; the row is written in the background, with the
    // text as both err and msg until somebody edits the message.
    EXPECT_EQ(boundary::geterrmsg(text), text);
    boundary::BackgroundStore().WaitIdle();
    auto rows = restful::Engine->Query("SELECT err, msg FROM err_msg");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.Get(0, "err")->ToText(), text);
    EXPECT_EQ(rows.Get(0, "msg")->ToText(), text);

    Db().Exec("UPDATE err_msg SET msg = '表不存在'");
    // An edited message is served on the next call, so nothing may keep the old one in memory.
    EXPECT_EQ(boundary::geterrmsg(text), "表不存在");
    Db().Exec("UPDATE err_msg SET msg = NULL");
    // A NULL message counts as found and answers empty; it does not fall back to the original
    // text.
    EXPECT_EQ(boundary::geterrmsg(text), "");
}

TEST_F(ErrMsg, DuplicatesOnOneKeyShareOneRowAndTwoKeysGetTwo) {
    Db().Exec("INSERT INTO twokeys VALUES (1, 'a'), (2, 'b')");
    std::string onCode1 = Failure("INSERT INTO twokeys VALUES (3, 'a')");
    std::string onCode2 = Failure("INSERT INTO twokeys VALUES (4, 'b')");
    std::string onId = Failure("INSERT INTO twokeys VALUES (1, 'c')");
    // Makes sure the raw texts really differ, in 'a' against 'b'; only then does one shared row
    // show that the rewritten key is what gets stored.
    ASSERT_NE(onCode1, onCode2);
    EXPECT_EQ(boundary::geterrmsg(onCode1), "Duplicate entry :uk_code'");
    // Lets the first store finish, so the second duplicate meets an existing row and must not add
    // another.
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(boundary::geterrmsg(onCode2), "Duplicate entry :uk_code'");
    EXPECT_EQ(boundary::geterrmsg(onId), "Duplicate entry :PRIMARY'");
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(Rows("Duplicate entry :uk_code'"), 1);
    EXPECT_EQ(Rows("Duplicate entry :PRIMARY'"), 1);
    EXPECT_EQ(AllRows(), 2);
}

TEST_F(ErrMsg, ConcurrentTranslationsOfOneNewTextLeaveOneRow) {
    const std::string text = "Error 1305: FUNCTION x.nope does not exist";
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([&] {
            // 16 threads with 5 calls each ask 80 times for one text. Every call must get the text
            // back, whether it comes before or after the row exists.
            for (int j = 0; j < 5; ++j) EXPECT_EQ(boundary::geterrmsg(text), text);
        });
    }
    for (auto& t : threads) t.join();
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(Rows(text), 1);
}

TEST_F(ErrMsg, ConcurrentStoresOfOneKeyLeaveOneRow) {
    // Past the queue's own de-duplication: the unique key and the conflict rule.
    std::vector<std::thread> threads;
    // Calls the store function directly, so eight inserts of the same key can meet in the
    // database.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { boundary::StoreErrText("same text"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(Rows("same text"), 1);
}

TEST_F(ErrMsg, AFailedStoreChangesNothingAndTheTextIsStillAnswered) {
    // Longer than the column: the insert fails and is rolled back.
    std::string text(1000, 'x');
    EXPECT_EQ(boundary::geterrmsg(text), text);
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(AllRows(), 0);
}

TEST_F(ErrMsg, AFailedLookupAnswersTheKeyAndStoresNothing) {
    db::ConnectSettings nowhere;
    nowhere.host = "127.0.0.1";
    // Connecting to this port is expected to fail, which makes the lookup itself fail and not
    // merely find no row.
    nowhere.port = 1;
    nowhere.user = "x";
    nowhere.database = "x";
    db::Engine unreachable(nowhere);
    db::Engine* shared = restful::Engine;
    restful::Engine = &unreachable;
    std::string answer = boundary::geterrmsg("Duplicate entry '5' for key 'uk_z'");
    // The shared engine must be back before the wait and the count below, which need the real
    // database, and before the local engine is destroyed.
    restful::Engine = shared;
    EXPECT_EQ(answer, "Duplicate entry :uk_z'");
    boundary::BackgroundStore().WaitIdle();
    EXPECT_EQ(AllRows(), 0);
}

TEST_F(ErrMsg, AFullTableTakesNoNewTextAndTheStoreStopsTrying) {
    Db().Exec("INSERT INTO err_msg(err, msg) VALUES ('one', 'one'), ('two', 'two'), ('three', 'three')");
    // The second argument is the row limit: with three rows present a limit of 3 refuses the text,
    // while a limit of 4 still has room for one.
    EXPECT_FALSE(boundary::StoreErrText("four", 3));
    EXPECT_TRUE(boundary::StoreErrText("four", 4));
    EXPECT_EQ(AllRows(), 4);

    // One worker thread, a queue of 16 and a limit of 4 rows, which the table has already reached.
    boundary::ErrMsgStore store(1, 16, 4);
    // Submit still accepts this text, because the store learns that the table is full only when
    // its worker tries to insert.
    EXPECT_TRUE(store.Submit("five"));
    store.WaitIdle();
    EXPECT_EQ(Rows("five"), 0);
    EXPECT_TRUE(store.Full());
    // Known texts are still served from the table; new ones are not even queued.
    EXPECT_FALSE(store.Submit("six"));
    EXPECT_EQ(AllRows(), 4);
}

TEST(ErrMsgStore, TheQueueIsBoundedAndHoldsAKeyOnce) {
    boundary::ErrMsgStore idle(0, 2);  // no thread: what is queued stays queued
    EXPECT_TRUE(idle.Submit("a"));
    // Refused as already queued, not for lack of room: "b" is still accepted after it. "c" then
    // fails because both places are taken.
    EXPECT_FALSE(idle.Submit("a"));
    EXPECT_TRUE(idle.Submit("b"));
    EXPECT_FALSE(idle.Submit("c"));
}

}  // namespace
