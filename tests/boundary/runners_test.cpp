// The query and statement runners on the real server.
#include "boundary/runners.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "db/db_error.hpp"
#include "restful/setup.hpp"
#include "support/json_values.hpp"
#include "support/test_db.hpp"

namespace {

// Built on the first call and then shared by every suite here, so tables and rows outlive a single
// suite.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("runners");
    return db;
}

class Runners : public ::testing::Test {
protected:
    // The derived fixtures inherit this, so it runs once for each suite on the same database. That
    // is why the tables are created only if absent and nums is emptied first: a second insert of
    // keys 1 to 5 would otherwise fail.
    static void SetUpTestSuite() {
        Db().Exec("CREATE TABLE IF NOT EXISTS nums (n INT PRIMARY KEY, label VARCHAR(10))");
        Db().Exec("DELETE FROM nums");
        Db().Exec("INSERT INTO nums VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e')");
        Db().Exec("CREATE TABLE IF NOT EXISTS written (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(10))");
        restful::SQLInit(Db().Settings(), 1000, 10, false);
    }
    // DELETE leaves the AUTO_INCREMENT counter where it was, so tests can't expect a particular
    // id.
    void SetUp() override { Db().Exec("DELETE FROM written"); }
    // Counts through the engine, not through a test's session, so a row in a session's open
    // transaction doesn't show.
    static int64_t Written() {
        return *restful::Engine->Query("SELECT COUNT(*) AS n FROM written").Get(0, "n")->ToInt64();
    }
};

const std::string kSql = "SELECT n, label FROM nums WHERE n >= ? ORDER BY n";

// The first row's n of the page the runner read.
int64_t FirstN(const boundary::QueryResult& r) { return *r.rows().Get(0, "n")->ToInt64(); }

struct PageCase {
    const char* name;
    int64_t pageNum;
    int64_t firstN;
};
class Page : public Runners, public ::testing::WithParamInterface<PageCase> {};

// Runs the same page through the engine runner and the session runner, which must agree on where
// it starts.
TEST_P(Page, NumberBecomesIndex) {
    const auto& c = GetParam();
    db::Params p{db::Param("1")};
    EXPECT_EQ(FirstN(boundary::getDataBySql(kSql, c.pageNum, 2, "map", p)), c.firstN);
    db::Session s(*restful::Engine);
    s.Begin();
    EXPECT_EQ(FirstN(boundary::getDataBySqlT(kSql, c.pageNum, 2, "map", p, s)), c.firstN);
    s.Commit();
}

// With two rows a page, page 2 skips 2 rows and starts at n = 3, and page 3 skips 4 and starts at
// 5. Page 0 gives the first page, just as page 1 does.
const PageCase kPageCases[] = {
    PageCase{"zero", 0, 1}, PageCase{"one", 1, 1}, PageCase{"two", 2, 3},
    PageCase{"three", 3, 5}};

INSTANTIATE_TEST_SUITE_P(Cases, Page,
                         ::testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShapeCase {
    const char* returntype;
    size_t shape;  // index in QueryResult::Shape
    const char* json;
};
class ShapeByType : public Runners, public ::testing::WithParamInterface<ShapeCase> {};

// Only the exact lower-case names "list" and "listlist" choose another shape; "LIST", "xlsx" and
// the empty string fall back to the map shape. Binding 4 leaves the rows 4 and 5.
TEST_P(ShapeByType, ExactNamesOnly) {
    const auto& c = GetParam();
    db::Params p{db::Param("4")};
    auto onEngine = boundary::getDataBySql(kSql, 0, 0, c.returntype, p);
    EXPECT_EQ(onEngine.shape().index(), c.shape);
    EXPECT_EQ(onEngine.Json(), c.json);
    // The reply has two ways to text, Json() directly and ToJson() through the writer, and both
    // must give the same bytes.
    EXPECT_EQ(core::json::Write(onEngine.ToJson()), c.json);
    db::Session s(*restful::Engine);
    EXPECT_EQ(boundary::getDataBySqlT(kSql, 0, 0, c.returntype, p, s).Json(), c.json);
}

// Compared as text, so key order matters: keys are sorted, which puts label before n although the
// query selects n first. Page size 0 is echoed here, while the list shapes report page 1 of size
// 1000.
const char* kMap = R"({"code":0,"list":[{"label":"d","n":4},{"label":"e","n":5}],"message":"ok","pageSize":0,"total":2})";

const ShapeCase kShapeByTypeCases[] = {
    ShapeCase{"map", 0, kMap}, ShapeCase{"", 0, kMap}, ShapeCase{"xlsx", 0, kMap}, ShapeCase{"LIST", 0, kMap},
    ShapeCase{"list", 1,
              R"({"code":0,"lists":{"label":["d","e"],"n":[4,5]},"message":"ok","pageNum":1,"pageSize":1000,"pages":1,"total":2})"},
    ShapeCase{"listlist", 2,
              R"({"code":0,"columnsname":["n","label"],"list":[[4,"d"],[5,"e"]],"message":"ok","pageNum":1,"pageSize":1000,"pages":1,"total":2})"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeByType,
    ::testing::ValuesIn(kShapeByTypeCases));

TEST_F(Runners, ErrorsPassUnchanged) {
    db::Session s(*restful::Engine);
    for (const char* type : {"map", "list", "listlist"}) {
        try {
            boundary::getDataBySqlT("SELECT 1; SELECT 2", 0, 0, type, {}, s);
            // Doesn't leave the test as FAIL would, so the remaining return types are still tried.
            ADD_FAILURE() << type;
        } catch (const core::Error& err) {
            EXPECT_STREQ(err.what(), "can not have ;");
        }
        try {
            boundary::getDataBySql("SELECT nope FROM nums", 0, 0, type, {});
            ADD_FAILURE() << type;
        } catch (const db::DbError& err) {
            // rfind from position 0 is a prefix test; the rest of the server's message is left
            // open.
            EXPECT_EQ(std::string(err.what()).rfind("Error 1054: Unknown column 'nope'", 0), 0u) << err.what();
        }
    }
}

TEST_F(Runners, TheSessionRunnerLeavesTheTransactionToItsCaller) {
    db::Session s(*restful::Engine);
    s.Begin();
    db::Params p{db::Param("x")};
    auto r = boundary::execDataBySqlT("INSERT INTO written (v) VALUES (?)", p, s);
    // The session runner gives LastInsertId as a string and LastInsertIdStr as the number, both
    // the same id; the engine runner's LastInsertId, checked in the next test, is a number.
    EXPECT_TRUE(r["LastInsertId"].is_string());
    EXPECT_EQ(r["LastInsertIdStr"].get<uint64_t>(), std::stoull(r["LastInsertId"].get<std::string>()));
    // Had the runner committed, this would already be 1 and the rollback couldn't take it back.
    EXPECT_EQ(Written(), 0);
    s.Rollback();
    EXPECT_EQ(Written(), 0);
}

TEST_F(Runners, TheEngineRunnerCommitsByItself) {
    db::Params p{db::Param("x")};
    auto r = boundary::execDataBySql("INSERT INTO written (v) VALUES (?)", p);
    EXPECT_GT(r["LastInsertId"].get<uint64_t>(), 0u);
    EXPECT_EQ(r["RowsAffected"], 1);
    EXPECT_EQ(Written(), 1);
    try {
        boundary::execDataBySql("DELETE FROM written; DROP TABLE written", {});
        ADD_FAILURE();
    } catch (const core::Error& err) {
        EXPECT_STREQ(err.what(), "can not have ;");
    }
    // Still 1: the text was refused as a whole, so the DELETE before the semicolon didn't run
    // either.
    EXPECT_EQ(Written(), 1);
}

}  // namespace
