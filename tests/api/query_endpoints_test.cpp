// GetDataByName and GetDataBySqlIN against the real server and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <pugixml.hpp>

#include "query_endpoints_fixture.hpp"
#include "support/xlsx_files.hpp"

namespace {

using querytest::json;
using querytest::kNoToken;
using querytest::Query;
using testsupport::ZipPart;

// The same server with the statement cache on: a cached read of one page is
// all its transaction would hold, and runs on its own; a read of more than
// that (a count before the page, a statement looked up in the table first)
// and a locking read run in one transaction.
class CachedQuery : public testsupport::ServerSuite<CachedQuery> {
public:
    // Selecting @@in_transaction as a column makes each row report whether its own statement ran
    // inside a transaction, so the reply is the evidence. The second statement differs by its FOR
    // UPDATE lock.
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE marks (n INT PRIMARY KEY)");
        db.Exec("INSERT INTO marks VALUES (1),(2),(3),(4),(5)");
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('inTx', 'SELECT @@in_transaction AS t, n FROM marks WHERE n >= ? ORDER BY n', 'min', 1),"
            "('inTxLocking', 'SELECT @@in_transaction AS t, n FROM marks WHERE n >= ? FOR UPDATE', 'min', 1)");
    }
    static testsupport::ProgramDir::Settings Overrides() { return {{"database", {{"CacheApiSql", "true"}}}}; }
};

TEST_F(CachedQuery, OnlyAOnePageReadRunsOutsideATransaction) {
    // The extra text goes in just before the closing brace, so it has to start with a comma or be
    // empty. A minimum of 4 matches rows 4 and 5, and all returned rows must agree on the flag. An
    // empty result gives -1, which matches neither expected value.
    auto inTransaction = [](const std::string& name, const std::string& more) {
        json data = Data("/authdata/GetDataByName", R"({"name":")" + name + R"(","parammaps":{"min":4})" + more + "}");
        std::set<int> seen;
        for (const auto& row : data["list"]) seen.insert(row["t"].get<int>());
        EXPECT_EQ(seen.size(), 1u) << data;
        return seen.empty() ? -1 : *seen.begin();
    };
    // This statement was stored in Prepare and is answered outside a transaction on its first
    // call, unlike the one inserted further down.
    EXPECT_EQ(inTransaction("inTx", ""), 0);
    EXPECT_EQ(inTransaction("inTx", R"(,"pagecount":1)"), 0);
    // A page size of 2 needs the count before the page; the two reads share one transaction so
    // that they see the same data.
    EXPECT_EQ(inTransaction("inTx", R"(,"pagecount":2)"), 1);
    EXPECT_EQ(inTransaction("inTx", R"(,"returntype":"")"), 0);
    EXPECT_EQ(inTransaction("inTxLocking", ""), 1);
    EXPECT_EQ(inTransaction("inTx", ""), 0);  // after the transactions, on a connection they used
    // Inserted while the server runs, so the cache cannot hold it yet. The first call has to look
    // it up and reports 1; the second finds it cached and reports 0.
    testsupport::SharedDatabase().Exec(
        "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
        "('inTxLate', 'SELECT @@in_transaction AS t, n FROM marks WHERE n >= ? ORDER BY n', 'min', 1)");
    EXPECT_EQ(inTransaction("inTxLate", ""), 1);  // not cached yet: read from the table first
    EXPECT_EQ(inTransaction("inTxLate", ""), 0);
}

TEST_F(Query, XlsxIsAReadableWorkbookWithItsHeaders) {
    auto r = Post("/authdata/GetDataByName", R"({"name":"pageRows","parammaps":{"min":4},"returntype":"xlsx"})");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=Workbook.xlsx");
    EXPECT_EQ(r.Header("Content-Transfer-Encoding"), "binary");

    pugi::xml_document workbook;
    ASSERT_TRUE(workbook.load_string(ZipPart(r.body, "xl/workbook.xml").c_str()));
    EXPECT_STREQ(workbook.child("workbook").child("sheets").child("sheet").attribute("name").value(), "Sheet1");
    std::vector<std::string> shared;
    pugi::xml_document sst;
    // The shared string part is optional in a workbook. If it does not load, the list stays empty
    // and the cells must carry their text inline.
    if (sst.load_string(ZipPart(r.body, "xl/sharedStrings.xml").c_str())) {
        for (auto si : sst.child("sst").children("si")) shared.push_back(si.child("t").text().get());
    }
    pugi::xml_document sheet;
    ASSERT_TRUE(sheet.load_string(ZipPart(r.body, "xl/worksheets/sheet1.xml").c_str()));
    std::vector<std::string> cells;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (auto cell : row.children("c")) {
            std::string type = cell.attribute("t").value();
            // A cell of type "s" holds an index into the shared strings, and at() throws if the
            // index is out of range. Other cells are read as inline text, so a number stored as a
            // plain value would come out empty: the expected "4" and "5" are text cells.
            cells.push_back(type == "s" ? shared.at(std::stoul(cell.child("v").text().get()))
                                        : cell.child("is").child("t").text().get());
        }
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"n", "label", "4", "d", "5", "e"}));
}

TEST_F(Query, AFailedSpreadsheetQueryIsAFailureWithoutDownloadHeaders) {
    auto r = Post("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1},"returntype":"xlsx"})");
    EXPECT_EQ(r.status, 200);
    // The download headers must wait until the query has succeeded; sent earlier, the client would
    // save the error reply as a workbook.
    EXPECT_FALSE(r.HasHeader("Content-Disposition"));
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << r.body;
}

TEST_F(Query, ASemicolonIsRefusedAndTranslated) {
    json data = Data("/authdata/GetDataByName", R"({"name":"withSemicolon"})", "fail");
    // The expected text is the message that Prepare put in err_msg for "can not have ;".
    EXPECT_EQ(data, "语句不可含分号");
}

TEST_F(Query, ADatabaseErrorIsAnsweredAsItsTranslation) {
    json data = Data("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1}})", "fail");
    ASSERT_TRUE(data.is_string());
    EXPECT_EQ(data.get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << data;
    // The untranslated text is stored for its message to be set; a later failure answers that message.
    MYSQL* conn = testsupport::SharedDatabase().Connect();
    bool stored = false;
    // The row may appear some time after the answer, so the update is retried for up to 200 × 25
    // ms, or 5 seconds. One affected row means that the error text was there and now has its
    // message.
    for (int i = 0; i < 200 && !stored; ++i) {
        mysql_query(conn, "UPDATE err_msg SET msg = '列不存在' WHERE err LIKE 'Error 1054: Unknown column ''nope''%'");
        stored = mysql_affected_rows(conn) == 1;
        if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    mysql_close(conn);
    ASSERT_TRUE(stored);
    // Nothing here takes this translation back, so checks that expect the raw text of this error
    // belong before this test.
    EXPECT_EQ(Data("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1}})", "fail"), "列不存在");
}

TEST_F(Query, UnlistedStatementsAreRefusedWithoutTheToken) {
    // The fixture opens echo2 and pageRows to calls without a token. echo1 is not among them and
    // gets a real HTTP 403, whereas the guarded route reports the missing token as code 400 in the
    // body.
    auto r = Post("/thi/GetDataByName", R"({"name":"echo1","parammaps":{"a":"x"}})", kNoToken);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, R"({"code":403,"data":"statement not open: echo1","msg":"fail"})");
    auto listed = Post("/thi/GetDataByName", R"({"name":"pageRows","parammaps":{"min":5}})", kNoToken);
    EXPECT_EQ(listed.status, 200);
    // Keys come out in alphabetical order because the parsed JSON object sorts them; the statement
    // itself selects n before label.
    EXPECT_EQ(json::parse(listed.body)["data"]["list"].dump(), R"([{"label":"e","n":5}])");
    EXPECT_EQ(Post("/authdata/GetDataByName", R"({"name":"echo1"})", kNoToken).body,
              R"({"code":400,"data":null,"msg":"登录超时"})");
}

TEST_F(Query, ABodyNestedTooDeepIsRefusedAndTheServerStaysUp) {
    // 100 KB of brackets: enough to overflow any recursive walk of the document.
    std::string deep = std::string(50000, '[') + std::string(50000, ']');
    const std::string refused = R"({"code":400,"data":"request body nests deeper than 512 levels","msg":"请求参数错误"})";
    for (bool withToken : {false, true}) {
        for (const char* path : {"/thi/GetDataByName", "/authdata/GetDataByName"}) {
            auto r = Post(path, deep, withToken ? testsupport::TypeAndToken() : kNoToken);
            // The token is checked first, from the head: a guarded route without one never reads the body.
            if (!withToken && path[1] == 'a') {
                EXPECT_EQ(r.body, R"({"code":400,"data":null,"msg":"登录超时"})") << path;
                continue;
            }
            EXPECT_EQ(r.status, 400) << path;
            EXPECT_EQ(r.body, refused) << path;
        }
    }
    // 512 levels are read; brackets inside strings do not count.
    auto levels = [](size_t arrays) {
        // The outer object is the first level, so 511 arrays make exactly 512 and 512 arrays make
        // 513, one too many. The innermost value is a string with brackets and an escaped quote: a
        // scan that took that quote for the string's end would count the bracket after it.
        return R"({"name":"pageRows","parammaps":{"min":5},"x":)" + std::string(arrays, '[') + R"("[[{\"[")" +
               std::string(arrays, ']') + "}";
    };
    auto r = Post("/thi/GetDataByName", levels(511), kNoToken);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Post("/thi/GetDataByName", levels(512), kNoToken).body, refused);
    // An ordinary request after the refused ones shows that the server still answers.
    EXPECT_EQ(Data("/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":"up"}})")["list"].dump(),
              R"([{"a":"up"}])");
}

}  // namespace
