// The wagon terminals' plan download and feedback, on the real server and MariaDB.
#include <gtest/gtest.h>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// Downloads and reports run through statements registered in apisql, so the seed defines both the
// plans and the SQL that the endpoints execute on them.
class PlanExchange : public testsupport::ServerSuite<PlanExchange> {
public:
    static void Prepare() {
        // Farm 1 has seven plans, enough for a second page of five that is not full. The exec
        // statements write the ID they are given into fb_log, which makes the otherwise invisible
        // choice of line readable for the tests.
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE fb_log (line VARCHAR(20));"
            "INSERT INTO downloadedplan (id, pastureid, projname) VALUES (1, 1, 'p1'), (2, 1, 'p2'), (3, 1, 'p3'),"
            "(4, 1, 'p4'), (5, 1, 'p5'), (6, 1, 'p6'), (7, 1, 'p7'), (8, 2, 'other farm');"
            "INSERT INTO downloadplandtl1 (id, pid, pastureid, sort, fname, lweight) VALUES "
            "(10, 1, 1, 1, 'corn', 12.5), (11, 1, 1, 2, 'hay', 3), (12, 1, 1, 1, 'corn again', 1), (20, 2, 1, 1, 'x', 1);"
            "INSERT INTO downloadplandtl1_exec (id, pid, pastureid) VALUES (12, 1, 1);"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('plans_q', 'SELECT id AS projuctid, pastureid, id AS pid, projname FROM downloadedplan "
            "WHERE pastureid = ? ORDER BY id', 'pastureid', 1),"
            "('lines_q', 'SELECT id, fname, lweight, intime FROM downloadplandtl1 WHERE pid = ? AND pastureid = ? "
            "ORDER BY sort, id', ' PID, pastureid', 1),"
            "('updatedownloadedplanYJ', 'UPDATE downloadedplan SET iscompleted = 1 WHERE id = ? AND pastureid = ?',"
            " 'pid,pastureid', 1),"
            "('updated1YJ', 'UPDATE downloadplandtl1 SET actualweightminus = ? WHERE id = ?', 'weight,ID', 1),"
            "('updated1execYJ', 'INSERT INTO fb_log (line) VALUES (?)', 'ID', 1),"
            "('updated2YJ', 'UPDATE downloadplandtl2 SET actualweightminus = ? WHERE pid = ?', 'weight,pid', 1),"
            "('updated1YJV2', 'UPDATE downloadplandtl1 SET actualweightminus = ? WHERE id = ?', 'weight,ID', 1),"
            "('updated1execYJV2', 'INSERT INTO fb_log (line) VALUES (?)', 'ID', 1),"
            "('updated2YJV2', 'UPDATE downloadplandtl2 SET actualweightminus = ? WHERE pid = ?', 'weight,pid', 1);");
    }

protected:
    static json Ask(const std::string& path, const std::string& body) { return Parsed(path, body, testsupport::TokenOnly()); }
};

TEST_F(PlanExchange, DownloadPagesListsAndMarks) {
    // The offset is a page number counted from 1: page 2 of 5 skips (2 - 1) * 5 = 5 plans and
    // leaves p6 and p7.
    json r = Ask("/authdata/GetRJSBData",
                  R"({"name":"plans_q","name1":"lines_q","offset":2,"plancount":5,"parammaps":{"pastureid":"1"}})");
    json list = r["data"]["list"];
    ASSERT_EQ(list.size(), 2u) << r.dump();
    EXPECT_EQ(list[0]["projname"], "p6");
    // A plan without detail rows holds an empty array, whereas a download that finds no plans at
    // all holds null as its list.
    EXPECT_EQ(list[0]["arrList"], json::array());
    // Only the plans handed out on this page are marked; the five skipped ones keep their state.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM downloadedplan WHERE havebutton = 1"), "6,7");

    // Without offset and plancount the download is not paged, so all seven plans of the farm come
    // back and end up marked.
    r = Ask("/authdata/GetRJSBData", R"({"name":"plans_q","name1":"lines_q","parammaps":{"pastureid":"1"}})");
    list = r["data"]["list"];
    ASSERT_EQ(list.size(), 7u);
    // Detail rows as texts, NULL as the empty text; the detail parameter PID takes the column pid.
    EXPECT_EQ(list[0]["arrList"].dump(),
              R"([{"fname":"corn","id":"10","intime":"","lweight":"12.5"},)"
              R"({"fname":"corn again","id":"12","intime":"","lweight":"1"},)"
              R"({"fname":"hay","id":"11","intime":"","lweight":"3"}])");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM downloadedplan WHERE havebutton = 1"), "7");

    r = Ask("/authdata/GetRJSBData", R"({"name":"plans_q","parammaps":{"pastureid":"9"}})");
    EXPECT_TRUE(r["data"]["list"].is_null()) << r.dump();
    EXPECT_EQ(Ask("/authdata/GetRJSBData", R"({"name":"nope"})")["data"], nullptr);
}

TEST_F(PlanExchange, ReportTakesTheExecutedLineAtTheSamePosition) {
    // Line 10 shares plan 1 and sort 1 with line 12, which was executed: the third statement gets 12.
    json r = Ask("/authdata/PostRJSBData", R"({"parammaps":{"pid":"1","pastureid":"1","weight":"4","ID":"10"}})");
    EXPECT_EQ(r["data"], "ok") << r.dump();
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(line) FROM fb_log"), "12");
    // Line 11 has no executed line at its position: it passes itself.
    Ask("/authdata/PostRJSBData", R"({"parammaps":{"pid":"1","pastureid":"1","weight":"4","ID":"11"}})");
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(line ORDER BY line) FROM fb_log"), "11,12");
    EXPECT_EQ(Value("SELECT iscompleted FROM downloadedplan WHERE id = 1"), "1");
    // A body without parammaps gets the parse error text as its data.
    EXPECT_EQ(Ask("/authdata/PostRJSBData", R"({"other":1})")["data"], "参数解析失败");
}

TEST_F(PlanExchange, BatchIsOneTransaction) {
    // The preceding tests may have logged lines, and the counts below start from zero.
    testsupport::SharedDatabase().Exec("DELETE FROM fb_log");
    // The first report is valid, and the second fails in the database on its weight "bad". The log
    // staying empty shows that the first one's writes were rolled back and the third did not run.
    json r = Ask("/authdata/PostRJSBDatas",
                  R"([{"parammaps":{"pid":"2","pastureid":"1","weight":"1","ID":"20"}},
                      {"parammaps":{"pid":"2","pastureid":"1","weight":"bad","ID":"20"}},
                      {"parammaps":{"pid":"2","pastureid":"1","weight":"1","ID":"20"}}])");
    EXPECT_EQ(r["msg"], "fail") << r.dump();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM fb_log"), "0");

    // An item without parammaps ends the batch differently from a failing statement: what came
    // before it is committed, and what follows is not run. Of the two valid reports only the first
    // is logged, hence a count of 1.
    r = Ask("/authdata/PostRJSBDatas",
             R"([{"parammaps":{"pid":"2","pastureid":"1","weight":"1","ID":"20"}},{"no":1},
                 {"parammaps":{"pid":"2","pastureid":"1","weight":"1","ID":"20"}}])");
    EXPECT_EQ(r["data"], "参数解析失败");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM fb_log"), "1");  // the first report stays written
    // An empty batch counts as success.
    EXPECT_EQ(Ask("/authdata/PostRJSBDatas", "[]")["data"], "ok");
}

// Statements of its own, on a server of its own: the statement cache holds
// the fixture's above.
class BlankId : public testsupport::ServerSuite<BlankId> {
public:
    // The database is shared with other suites, so the log table may already exist and the
    // statements may already be registered. The log is emptied and the four names are deleted
    // before they are inserted again with other texts.
    static void Prepare() {
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE IF NOT EXISTS fb_log (line VARCHAR(20));"
            "DELETE FROM fb_log;"
            "INSERT INTO downloadedplan (id, pastureid, projname) VALUES (90, 1, 'blank');"
            "INSERT INTO downloadplandtl1 (id, pid, pastureid, sort, fname, lweight) VALUES "
            "(30, 90, 1, 1, 'corn', 1), (31, 90, 1, 1, 'corn again', 1);"
            "INSERT INTO downloadplandtl1_exec (id, pid, pastureid) VALUES (31, 90, 1);"
            "DELETE FROM apisql WHERE sqlname IN ('updatedownloadedplanYJ', 'updated1YJ', 'updated1execYJ', 'updated2YJ');"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('updatedownloadedplanYJ', 'UPDATE downloadedplan SET iscompleted = 1 WHERE id = ?', 'pid', 1),"
            "('updated1YJ', 'UPDATE downloadplandtl1 SET actualweightminus = ? WHERE id = ?', 'weight,ID', 1),"
            "('updated1execYJ', 'INSERT INTO fb_log (line) VALUES (CONCAT(?, ''/'', ?))', ' ID,ID', 1),"
            "('updated2YJ', 'UPDATE downloadplandtl2 SET actualweightminus = ? WHERE pid = ?', 'weight,pid', 1);");
    }
};

// One report fills both placeholders, so a single log row shows how each spelling was resolved.
// Trimming the names before the lookup would turn the row into 31/31.
TEST_F(BlankId, OnlyTheExactNameTakesTheLookup) {
    auto r = Post("/authdata/PostRJSBData", R"({"parammaps":{"pid":"90","pastureid":"1","weight":"2","ID":"30"}})",
                  testsupport::TokenOnly());
    EXPECT_EQ(json::parse(r.body)["data"], "ok") << r.body;
    // " ID" is an ordinary name (the report's 30); "ID" the executed line at its position (31).
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(line) FROM fb_log"), "30/31");
}

}  // namespace
