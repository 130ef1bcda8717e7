// The query functions' paging, counts, totals and reply shapes on a 45-row
// table, on the shared engine and on a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "db/db_test_env.hpp"
#include "restful/query.hpp"
#include "restful/setup.hpp"

#include "support/json_values.hpp"

namespace {

using dbtest::Db;
using nlohmann::json;

// Both fixtures call this before each test. The flag lets the work happen once per process,
// because the CREATE statements would fail the second time.
void Prepare() {
    static bool done = false;
    if (done) return;
    done = true;
    Db().Exec("CREATE TABLE rows45 (id INT PRIMARY KEY, name VARCHAR(10), price DECIMAL(10,2), note VARCHAR(10))");
    std::string insert = "INSERT INTO rows45 VALUES ";
    for (int i = 1; i <= 45; ++i) {
        if (i > 1) insert += ',';
        // Row i has the name n<i>, the price i.50 and a note that is NULL for odd i. Row 1 is thus
        // 'n1', 1.50, NULL and row 2 is 'n2', 2.50, 'even'.
        insert += "(" + std::to_string(i) + ",'n" + std::to_string(i) + "'," + std::to_string(i) + ".50," +
                  (i % 2 ? "NULL" : "'even'") + ")";
    }
    Db().Exec(insert);
    Db().Exec("CREATE SEQUENCE ran_seq");
    restful::SQLInit(dbtest::Settings(), 1000, 10, false);
}

// How a query runs: shape, where, and whether it binds a parameter.
enum class Shape { Map, List, ListList };
struct Variant {
    const char* name;
    bool onSession;
    bool withParam;  // in a transaction without parameters every value comes as text
};

// Runs one statement in the wanted shape and returns the parsed reply. If the query throws, the
// error passes to the caller and the commit is not reached.
json RunQuery(Shape shape, const Variant& v, int64_t index, int64_t size) {
    std::string sql = "SELECT id, name FROM rows45";
    db::Params params;
    if (v.withParam) {
        sql += " WHERE id > ?";
        // Each id is above 0, so the condition removes no row and the expected pages are the same
        // with and without a parameter.
        params.push_back(db::Value("0"));
    }
    sql += " ORDER BY id";
    // Opened for each variant, but only the functions ending in T receive it. The engine variants
    // run beside it.
    db::Session session(*restful::Engine);
    session.Begin();
    std::string text;
    switch (shape) {
        case Shape::Map:
            text = v.onSession ? restful::QueryByMapT(sql, index, size, params, session).Json()
                               : restful::QueryByMap(sql, index, size, params).Json();
            break;
        case Shape::List:
            text = v.onSession ? restful::QueryByListT(sql, index, size, params, session).Json()
                               : restful::QueryByList(sql, index, size, params).Json();
            break;
        case Shape::ListList:
            text = v.onSession ? restful::QueryByListListT(sql, index, size, params, session).Json()
                               : restful::QueryByListList(sql, index, size, params).Json();
            break;
    }
    session.Commit();
    return testsupport::ParseJson(text);
}

// The ids of the rows in any of the three shapes, as texts.
std::vector<std::string> Ids(Shape shape, const json& r) {
    std::vector<std::string> ids;
    // An id may arrive as a number or as text, depending on the variant. Either way 41 becomes
    // "41".
    auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    if (shape == Shape::Map) {
        // The paged map gives null instead of an empty list when there are no rows.
        if (!r["list"].is_null())
            for (const auto& row : r["list"]) ids.push_back(text(row["id"]));
    } else if (shape == Shape::List) {
        // Without rows there are no columns either, so the key id may be missing.
        if (r["lists"].contains("id"))
            for (const auto& v : r["lists"]["id"]) ids.push_back(text(v));
    } else {
        // A row here is an array in the order of the SELECT, where id comes first.
        for (const auto& row : r["list"]) ids.push_back(text(row[0]));
    }
    return ids;
}

// The page starts at row index * size, so size 20 with index 2 begins at id 41 and has the last 5
// rows. An index of -1 reads from the start like 0 does and differs only in its page number.
struct PageCase {
    int64_t size;
    int64_t index;
    int firstId;  // 0: no rows
    int rows;
    // For size 20 the paged map counts the whole result, 45. The other two shapes give the number
    // of rows read, 20 or 5, and report 45 for an empty page, as with size 0 and index 2. With
    // size 1 each shape says 1.
    int64_t total;
    // The total divided by the page size, rounded up: 45 rows in pages of 20 make 3. The paged map
    // leaves it out when the size is 0, because there are no pages then.
    std::optional<double> pages;  // absent: no "pages"/"pageNum"
    // The index plus one, so -1 gives 0. It is compared only when pages is present.
    double pageNum;
    // The size in use: a requested 0 stays 0 in the paged map and becomes 1000 in the other two
    // shapes.
    int64_t pageSize;
};

// Expected pages of the paged result map.
const PageCase kMapCases[] = {
    {0, -1, 1, 45, 45, std::nullopt, 0, 0},  {0, 0, 1, 45, 45, std::nullopt, 0, 0},
    {0, 2, 1, 45, 45, std::nullopt, 0, 0},   {1, -1, 1, 1, 1, 1, 0, 1},
    {1, 0, 1, 1, 1, 1, 1, 1},                {1, 2, 3, 1, 1, 1, 3, 1},
    {20, -1, 1, 20, 45, 3, 0, 20},           {20, 0, 1, 20, 45, 3, 1, 20},
    {20, 2, 41, 5, 45, 3, 3, 20},
};
// Expected pages of the column and row-array maps (size 0 reads 1000 rows).
const PageCase kListCases[] = {
    {0, -1, 1, 45, 45, 1, 0, 1000},  {0, 0, 1, 45, 45, 1, 1, 1000}, {0, 2, 0, 0, 45, 1, 3, 1000},
    {1, -1, 1, 1, 1, 1, 0, 1},       {1, 0, 1, 1, 1, 1, 1, 1},      {1, 2, 3, 1, 1, 1, 3, 1},
    {20, -1, 1, 20, 20, 1, 0, 20},   {20, 0, 1, 20, 20, 1, 1, 20},  {20, 2, 41, 5, 5, 1, 3, 20},
};

// The expected pages hold for all four variants, so a difference between engine and session, or
// with and without a parameter, shows up as a failure. The names end up in the test names.
const Variant kVariants[] = {{"engine", false, false},
                             {"engineParam", false, true},
                             {"transaction", true, false},
                             {"transactionParam", true, true}};

void CheckPage(Shape shape, const Variant& v, const PageCase& c) {
    SCOPED_TRACE(std::string(v.name) + " size " + std::to_string(c.size) + " index " + std::to_string(c.index));
    json r = RunQuery(shape, v, c.index, c.size);
    auto ids = Ids(shape, r);
    // Stops this case before front and back are called on a list that may be empty. It leaves only
    // this function, so the caller's loop goes on with the next case.
    ASSERT_EQ(static_cast<int>(ids.size()), c.rows) << r.dump();
    if (c.rows > 0) {
        EXPECT_EQ(ids.front(), std::to_string(c.firstId));
        // The rows are ordered and their ids have no gaps, so the first id, the last id and the
        // count fix the page: 41 + 5 - 1 = 45.
        EXPECT_EQ(ids.back(), std::to_string(c.firstId + c.rows - 1));
    }
    EXPECT_EQ(r["total"], c.total);
    EXPECT_EQ(r["pageSize"], c.pageSize);
    EXPECT_EQ(r["code"], 0);
    EXPECT_EQ(r["message"], "ok");
    // Asked with contains and not with [], which would add a missing key to r as null.
    EXPECT_EQ(r.contains("pages"), c.pages.has_value());
    EXPECT_EQ(r.contains("pageNum"), c.pages.has_value());
    if (c.pages) {
        EXPECT_EQ(r["pages"].get<double>(), *c.pages);
        EXPECT_EQ(r["pageNum"].get<double>(), c.pageNum);
    }
}

class Paging : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override { Prepare(); }
};

TEST_P(Paging, PagedResultMap) {
    for (const auto& c : kMapCases) CheckPage(Shape::Map, GetParam(), c);
}

TEST_P(Paging, ColumnResultMap) {
    for (const auto& c : kListCases) CheckPage(Shape::List, GetParam(), c);
}

TEST_P(Paging, RowArrayResultMap) {
    for (const auto& c : kListCases) CheckPage(Shape::ListList, GetParam(), c);
}

// The size is not checked before the statement is sent, so the database's syntax error 1064 is
// expected in each shape. The three indexes cover no page, the first page and a later one.
TEST_P(Paging, ANegativePageSizeIsRefusedByTheDatabase) {
    for (Shape shape : {Shape::Map, Shape::List, Shape::ListList}) {
        for (int64_t index : {-1, 0, 2}) {
            try {
                RunQuery(shape, GetParam(), index, -1);
                ADD_FAILURE() << "no error for index " << index;
            } catch (const db::DbError& err) {
                EXPECT_EQ(err.number(), 1064u) << err.what();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Where, Paging, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

class Shapes : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }
};

// Each shape has its own way to say that nothing was found: null in the paged map, an empty object
// for columns, empty arrays for row arrays and the menu. pages is 0 while pageNum still follows
// the requested index.
TEST_F(Shapes, NoRows) {
    const std::string none = "SELECT id, name FROM rows45 WHERE id > ?";
    db::Params p{db::Value("100")};
    EXPECT_EQ(restful::QueryByMap(none, 0, 20, p).Json(),
              R"({"code":0,"list":null,"message":"ok","pageNum":1,"pageSize":20,"pages":0,"total":0})");
    EXPECT_EQ(restful::QueryByMap(none, 0, 0, p).Json(), R"({"code":0,"list":null,"message":"ok","pageSize":0,"total":0})");
    EXPECT_EQ(restful::QueryByList(none, 0, 0, p).Json(),
              R"({"code":0,"lists":{},"message":"ok","pageNum":1,"pageSize":1000,"pages":0,"total":0})");
    EXPECT_EQ(restful::QueryByListList(none, 0, 20, p).Json(),
              R"({"code":0,"columnsname":[],"list":[],"message":"ok","pageNum":1,"pageSize":20,"pages":0,"total":0})");
    EXPECT_EQ(restful::QueryByMapMenu(none, 0, 0, p).Json(), "[]");
}

TEST_F(Shapes, ColumnNamesComeFromTheFirstRow) {
    // Row 1 has note NULL: the column is missing from both list shapes; row 2's price is absent from
    // nothing, and a later NULL shows as null.
    const std::string sql = "SELECT id, note, price, IF(id = 2, NULL, name) AS name FROM rows45 WHERE id <= ? ORDER BY id";
    db::Params p{db::Value("2")};
    // The column shape is an object, so its keys come out sorted. Each column has one entry per
    // row, with null where row 2 has no name, which keeps the positions aligned.
    EXPECT_EQ(restful::QueryByList(sql, 0, 0, p).Json(),
              R"({"code":0,"lists":{"id":[1,2],"name":["n1",null],"price":["1.50","2.50"]},"message":"ok","pageNum":1,"pageSize":1000,"pages":1,"total":2})");
    // Here the columns keep the order of the SELECT, and each row's values follow columnsname.
    EXPECT_EQ(restful::QueryByListList(sql, 0, 0, p).Json(),
              R"({"code":0,"columnsname":["id","price","name"],"list":[[1,"1.50","n1"],[2,"2.50",null]],"message":"ok","pageNum":1,"pageSize":1000,"pages":1,"total":2})");
    // The paged map drops NULL values row by row: row 1 has no note and row 2 no name, so its rows
    // can differ in their keys.
    EXPECT_EQ(restful::QueryByMap(sql, 0, 0, p).Json(),
              R"({"code":0,"list":[{"id":1,"name":"n1","price":"1.50"},{"id":2,"note":"even","price":"2.50"}],"message":"ok","pageSize":0,"total":2})");
}

TEST_F(Shapes, PageBeyondTheEndOfTheColumnShapesCountsTheWholeResult) {
    // Index 9 with size 20 starts at row 180, past the 45 rows. The empty page makes the function
    // count the whole result, which gives 3 pages, while pageNum still says 10.
    auto r = testsupport::ParseJson(restful::QueryByListList("SELECT id FROM rows45", 9, 20, {}).Json());
    EXPECT_EQ(r["list"], json::array());
    EXPECT_EQ(r["total"], 45);
    EXPECT_EQ(r["pages"], 3);
    EXPECT_EQ(r["pageNum"], 10);
}

TEST_F(Shapes, MenuRowsAreTypedAndKeepNulls) {
    // These two numbers are an offset in rows and a count, not a page index and size: skipping 1
    // and reading 2 gives ids 2 and 3. Prices are numbers here, not text as in the other shapes,
    // and a NULL stays in the row.
    auto rows = restful::QueryByMapMenu("SELECT id, price, note FROM rows45 ORDER BY id", 1, 2, {});
    EXPECT_EQ(rows.Json(), R"([{"id":2,"note":"even","price":2.5},{"id":3,"note":null,"price":3.5}])");
    EXPECT_EQ(rows.Get(1, "price")->AsDouble(), 3.5);
    // A negative offset reads from the start; a count below 1 reads every row.
    EXPECT_EQ(restful::QueryByMapMenu("SELECT id FROM rows45 ORDER BY id", -5, 1, {}).Json(), R"([{"id":1}])");
    // With a count of 0 the offset of 3 has no effect either, so all 45 rows come back.
    EXPECT_EQ(restful::QueryByMapMenu("SELECT id FROM rows45", 3, 0, {}).rows.size(), 45u);
}

// Both calls fail on the unknown column and throw. The output is captured over both, so that it
// can also show which of them prints.
TEST_F(Shapes, AFailedCountIsReported) {
    db::Session s(*restful::Engine);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(restful::QueryByMapT("SELECT nosuch FROM rows45", 0, 20, {}, s), db::DbError);
    EXPECT_THROW(restful::QueryByListT("SELECT nosuch FROM rows45", 0, 20, {}, s), db::DbError);
    std::string out = ::testing::internal::GetCapturedStdout();
    // One line, from the paged map only.
    EXPECT_EQ(out.rfind("s1 Error 1054: Unknown column 'nosuch'", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// Every query function refuses a text holding ";" before it runs anything: the
// sequence that the statement would advance stays where it was.
TEST_F(Shapes, SemicolonRefusedInEveryQueryFunction) {
    // The semicolon is harmless inside its quotes and is refused all the same. Reading NEXTVAL
    // would advance the sequence, so even a SELECT that ran would leave a trace.
    const std::string sql = "SELECT NEXTVAL(ran_seq) AS v FROM dual WHERE ';' = ';'";
    db::Session s(*restful::Engine);
    // Each function is wrapped in a call without arguments so that one loop can test them all. The
    // name tells which one failed.
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"QueryByMap", [&] { restful::QueryByMap(sql, 0, 20, {}); }},
        {"QueryByMapT", [&] { restful::QueryByMapT(sql, 0, 20, {}, s); }},
        {"QueryByList", [&] { restful::QueryByList(sql, 0, 20, {}); }},
        {"QueryByListT", [&] { restful::QueryByListT(sql, 0, 20, {}, s); }},
        {"QueryByListList", [&] { restful::QueryByListList(sql, 0, 20, {}); }},
        {"QueryByListListT", [&] { restful::QueryByListListT(sql, 0, 20, {}, s); }},
        {"QueryByMapMenu", [&] { restful::QueryByMapMenu(sql, 0, 0, {}); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            ADD_FAILURE() << name << " ran";
        } catch (const core::Error& err) {
            EXPECT_STREQ(err.what(), "can not have ;") << name;
        }
    }
    auto next = restful::Engine->Query("SELECT NEXTVAL(ran_seq) AS v");
    // A new sequence starts at 1, so none of the seven calls reached the database. This holds only
    // while nothing else in the program uses ran_seq.
    EXPECT_EQ(next.Get(0, "v")->ToText(), "1");
}

}  // namespace
