// The two exec functions and their result maps on the real server.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "restful/exec.hpp"
#include "restful/setup.hpp"
#include "db/db_test_env.hpp"
#include "core/json_writer.hpp"

namespace {

using dbtest::Db;

// The set-up runs once for this suite and once more for the parameterised suite derived from it,
// hence IF NOT EXISTS. Before each test the tables are emptied, so the ids and counts that the
// tests expect start from nothing.
class Exec : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Db().Exec("CREATE TABLE IF NOT EXISTS counted (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10) UNIQUE)");
        Db().Exec("CREATE TABLE IF NOT EXISTS plain (code VARCHAR(10) PRIMARY KEY, n INT)");
        // The tests and Count use restful::Engine, so this has to come before them.
        restful::SQLInit(dbtest::Settings(), 1000, 10, false);
    }
    void SetUp() override {
        Db().Exec("DELETE FROM counted");
        // DELETE leaves the counter where it was. Without this reset the ids 1 and 2 in the
        // expected replies would depend on the tests that ran before.
        Db().Exec("ALTER TABLE counted AUTO_INCREMENT = 1");
        Db().Exec("DELETE FROM plain");
    }
    int64_t Count(const std::string& table) {
        // COUNT(*) gives one row even for an empty table, so the value can be read without a
        // check. The query runs on the engine and not on a test's session, so it sees only what is
        // committed.
        return *restful::Engine->Query("SELECT COUNT(*) AS n FROM " + table).Get(0, "n")->ToInt64();
    }
    std::string Json(const nlohmann::ordered_json& v) { return core::json::Write(v); }
};

TEST_F(Exec, OnTheEngineTheStatementTakesEffectAtOnce) {
    EXPECT_EQ(Json(restful::ExecQuery("INSERT INTO counted (name) VALUES (?)", {db::Value("a")})),
              R"({"LastInsertId":1,"RowsAffected":1,"result":{}})");
    EXPECT_EQ(Json(restful::ExecQuery("INSERT INTO counted (name) VALUES (?), (?)", {db::Value("b"), db::Value("c")})),
              R"({"LastInsertId":2,"RowsAffected":2,"result":{}})");  // the first generated id
    EXPECT_EQ(Count("counted"), 3);
}

// Two inserts share one open transaction. The reply has the id in two forms, and the key
// LastInsertIdStr is the one that holds the number, while LastInsertId holds the text.
TEST_F(Exec, InTheSessionTheIdIsTextAndNumberAndWaitsForTheCommit) {
    db::Session s(*restful::Engine);
    s.Begin();
    restful::ExecQueryT("INSERT INTO counted (name) VALUES (?)", {db::Value("a")}, s);
    EXPECT_EQ(Json(restful::ExecQueryT("INSERT INTO counted (name) VALUES ('b')", {}, s)),  // text protocol
              R"({"LastInsertId":"2","LastInsertIdStr":2,"RowsAffected":1,"result":{}})");
    // Both rows exist inside the session by now, but the count comes from outside the transaction
    // and must still be 0.
    EXPECT_EQ(Count("counted"), 0);
    s.Commit();
    EXPECT_EQ(Count("counted"), 2);
}

// The sql must contain exactly one placeholder, because the test binds one value. An empty setup
// means that nothing has to be prepared.
struct NothingCase {
    const char* name;
    const char* setup;
    const char* sql;
};

class ExecNothing : public Exec, public ::testing::WithParamInterface<NothingCase> {};

// The same statement runs first on the engine and then in a transaction. That works because it
// changes nothing, so the second run finds the same rows as the first.
TEST_P(ExecNothing, ZeroRowsAndNoId) {
    const auto& c = GetParam();
    if (*c.setup) Db().Exec(c.setup);
    EXPECT_EQ(Json(restful::ExecQuery(c.sql, {db::Value(1)})), R"({"LastInsertId":0,"RowsAffected":0,"result":{}})");
    db::Session s(*restful::Engine);
    s.Begin();
    EXPECT_EQ(Json(restful::ExecQueryT(c.sql, {db::Value(1)}, s)),
              R"({"LastInsertId":"0","LastInsertIdStr":0,"RowsAffected":0,"result":{}})");
    s.Rollback();
}

// The bound value is 1, so "? = 0" is false and only gives the statement its parameter. The update
// does find row x, but n is already 1: the count is of changed rows, not of matched ones. The case
// names become part of the test names, where GoogleTest allows no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecNothing,
    ::testing::Values(NothingCase{"updateThatChangesNothing", "INSERT INTO plain VALUES ('x', 1)",
                                  "UPDATE plain SET n = 1 WHERE code = 'x' OR ? = 0"},
                      NothingCase{"deleteOfNoRow", "", "DELETE FROM plain WHERE code = 'none' OR ? = 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table plain has no generated key, so the id is 0 although a row was added. The row count is
// what shows success. The session part runs without Begin, so it is not tied to a transaction.
TEST_F(Exec, AnInsertWithoutAutoIncrementAnswersIdZero) {
    EXPECT_EQ(Json(restful::ExecQuery("INSERT INTO plain VALUES (?, ?)", {db::Value("a"), db::Value(1)})),
              R"({"LastInsertId":0,"RowsAffected":1,"result":{}})");
    db::Session s(*restful::Engine);
    EXPECT_EQ(Json(restful::ExecQueryT("INSERT INTO plain VALUES (?, ?)", {db::Value("b"), db::Value(2)}, s)),
              R"({"LastInsertId":"0","LastInsertIdStr":0,"RowsAffected":1,"result":{}})");
}

TEST_F(Exec, AFailedStatementThrowsAndTheSessionVariantPrintsIt) {
    // Takes the name 'a', which is unique in the table, so that both inserts below fail on it.
    restful::ExecQuery("INSERT INTO counted (name) VALUES (?)", {db::Value("a")});
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(restful::ExecQuery("INSERT INTO counted (name) VALUES (?)", {db::Value("a")}), db::DbError);
    db::Session s(*restful::Engine);
    try {
        restful::ExecQueryT("INSERT INTO counted (name) VALUES (?)", {db::Value("a")}, s);
        ADD_FAILURE() << "no error";
    } catch (const db::DbError& err) {
        EXPECT_STREQ(err.what(), "Error 1062: Duplicate entry 'a' for key 'name'");
    }
    // The captured output covers both failing calls and must equal this one line, so the engine
    // variant throws without printing anything.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "exe Error 1062: Duplicate entry 'a' for key 'name'\n");
}

TEST_F(Exec, SemicolonRefusedRunningNothing) {
    db::Session s(*restful::Engine);
    // The semicolon is inside a quoted value, where it would separate nothing. The refusal looks
    // at the bare text, so such values have to be passed as parameters.
    const std::string sql = "INSERT INTO counted (name) VALUES (';')";
    for (auto call : std::vector<std::function<void()>>{[&] { restful::ExecQuery(sql, {}); },
                                                        [&] { restful::ExecQueryT(sql, {}, s); }}) {
        try {
            call();
            ADD_FAILURE() << "ran";
        } catch (const core::Error& err) {
            EXPECT_STREQ(err.what(), "can not have ;");
        }
    }
    EXPECT_EQ(Count("counted"), 0);
}

}  // namespace
