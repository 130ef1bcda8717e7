// PostDataByName, PostDataByNames and PostDataByNameForm against the real server and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;
using testsupport::HttpResponse;

// Passes an empty token argument, whereas FormWithToken leaves that argument at its default. The
// tests of the open groups send these headers to act as a caller without a login.
const testsupport::Headers kNoToken = testsupport::TypeAndToken("application/json", "");
testsupport::Headers FormWithToken() { return testsupport::TypeAndToken("application/x-www-form-urlencoded"); }

// Prepare registers all of these names with the same insert into pens, so a difference between
// their replies can come from the statement name alone and not from the SQL. A name added here
// gets its statement automatically, but its expected message still has to be added to the
// Duplicate cases.
const char* const kCopyNames[] = {"copybarfeedremain", "copyFtdry",     "copyPennsieve", "copybarmilk",
                                  "copyBodyscore",     "copyDungsieve", "copyDungscore", "copyftdry"};

// Fixture for the three write endpoints. Prepare creates the tables and registers the statements
// that requests then call by name, and SetUp empties the tables before each test, so a test may
// compare whole columns. Duplicate and Form derive from it to run their tables of cases against
// the same statements.
class Write : public testsupport::ServerSuite<Write> {
public:
    // The params texts of some statements carry stray blanks and capitals, such as 'snowid, SNOWID
    // ' and ' jwt_username'. The tests expect these to work like the tidy spelling, so the
    // irregular text is part of the test data and must not be tidied.
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        // The columns a and b are BIGINT because the generated ids exceed the INT range. The
        // counter in id gives the tests a stable insertion order to sort by.
        db.Exec("CREATE TABLE ids (id INT AUTO_INCREMENT PRIMARY KEY, a BIGINT, b BIGINT, v VARCHAR(40))");
        db.Exec("CREATE TABLE pens (id INT PRIMARY KEY, code VARCHAR(10), UNIQUE KEY uk_pen_code (code))");
        // Inserts the same id twice. A unique key accepts several NULLs, so the NULL codes cannot
        // collide on uk_pen_code, and the second insert fails on PRIMARY after the first has
        // succeeded.
        db.Exec("CREATE PROCEDURE two_pens(p INT) BEGIN INSERT INTO pens VALUES (p, NULL); "
                "INSERT INTO pens VALUES (p, NULL); END");
        std::string statements =
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('twoIds', 'INSERT INTO ids (a, b) VALUES (?, ?)', 'snowid, SNOWID ', 1),"
            "('oneText', 'INSERT INTO ids (v) VALUES (?)', 'v', 1),"
            "('userText', 'INSERT INTO ids (v) VALUES (?)', ' jwt_username', 1),"
            "('fixedText', 'INSERT INTO ids (v) VALUES (''fixed'')', '', 1),"
            "('addPen', 'INSERT INTO pens VALUES (?, ?)', 'id,code', 1),"
            "('addPenTwice', 'CALL two_pens(?)', 'id', 1),"
            "('badTable', 'INSERT INTO nowhere VALUES (?)', 'v', 1),"
            "('withSemicolon', 'DELETE FROM ids; DELETE FROM pens', '', 1),"
            "('formText', 'INSERT INTO ids (v) VALUES (CONCAT(?, ''|'', ?))', ' v ,jwt_username', 1)";
        // Each appended row begins with its own comma, because the literal above ends without one.
        for (const char* name : kCopyNames) {
            statements += ",('";
            statements += name;
            statements += "', 'INSERT INTO pens VALUES (?, ?)', 'id,code', 1)";
        }
        // A copy statement that fails without a duplicate entry.
        statements += ",('copyBodyscoreBad', 'INSERT INTO pens VALUES (?, ?, 1)', 'id,code', 1)";
        db.Exec(statements);
    }
    // Lists userText alone, which is why the open groups run that statement and answer 403 for
    // oneText.
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"OpenSqlNames", "userText"}}}}; }

protected:
    // DELETE keeps the AUTO_INCREMENT counter running, so ids go on rising from test to test.
    // Tests should therefore sort by id and not expect particular id values in the table ids.
    void SetUp() override {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("DELETE FROM ids");
        db.Exec("DELETE FROM pens");
        db.Exec("DELETE FROM err_msg");
    }

    // Waits (bounded) until err_msg holds a row for `err`; answers how many it holds.
    static size_t StoredRows(const std::string& err) {
        // The text is spliced into a quoted SQL literal, so a caller has to double each quote in
        // it: "uk_pen_code''" finds the stored text uk_pen_code'.
        std::string sql = "SELECT err FROM err_msg WHERE err = '" + err + "'";
        // 400 rounds with a pause of 25 ms give up after about 10 seconds. The count is taken at
        // the first poll that sees a row.
        for (int i = 0; i < 400; ++i) {
            auto rows = Column(sql);
            if (!rows.empty()) return rows.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return 0;
    }
};

TEST_F(Write, TwoSnowidsInOneStatementDifferAndAreCommittedBeforeTheReply) {
    // The client supplies its own value for snowid. The range checks below show that generated
    // numbers were stored in place of the text "client".
    json env = Envelope("/authdata/PostDataByName", R"({"name":"twoIds","parammaps":{"snowid":"client"}})");
    EXPECT_EQ(env["msg"], "ok") << env;
    EXPECT_EQ(env["data"]["RowsAffected"], 1);
    EXPECT_TRUE(env["data"]["LastInsertId"].is_string());
    // The types run against the names: LastInsertId is a text and LastInsertIdStr is a number.
    // Both must denote the same id.
    EXPECT_EQ(std::to_string(env["data"]["LastInsertIdStr"].get<int64_t>()), env["data"]["LastInsertId"]);
    // Read at once from another connection: the row is there when the reply is.
    auto a = Column("SELECT a FROM ids");
    auto b = Column("SELECT b FROM ids");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NE(a[0], b[0]);
    // 2147483647 is the largest 32-bit signed integer, so a small counter or a value converted to
    // 0 would fail here.
    EXPECT_GT(std::stoll(a[0]), 2147483647LL);
    EXPECT_GT(std::stoll(b[0]), 2147483647LL);
}

// A reserved word has an effect as a parameter name and not as a value. By position, "snowid" and
// "eve" are stored as given. By name, the client's "eve" for jwt_username gives way to the token's
// user, so the third row is "ann".
TEST_F(Write, BoundValuesByPositionAreTextsAndReserveNothing) {
    Envelope("/authdata/PostDataByName", R"({"name":"oneText","params":["snowid"]})");
    Envelope("/authdata/PostDataByName", R"({"name":"userText","params":["eve"]})");
    Envelope("/authdata/PostDataByName", R"({"name":"userText","parammaps":{"jwt_username":"eve"}})");
    Envelope("/authdata/PostDataByName", R"({"name":"fixedText"})");
    EXPECT_EQ(Column("SELECT v FROM ids ORDER BY id"), (std::vector<std::string>{"snowid", "eve", "ann", "fixed"}));
}

// Without a token there is no user, so jwt_username binds an empty text even though the request
// leaves it out. Each group adds one such row, and the final comparison with two empty texts also
// shows that the refused oneText requests wrote nothing.
TEST_F(Write, TheOpenGroupsBindAnEmptyUserAndRefuseUnlistedStatements) {
    for (const char* group : {"/thi", "/customreport"}) {
        std::string path = std::string(group) + "/PostDataByName";
        auto open = Post(path, R"({"name":"userText","parammaps":{}})", kNoToken);
        EXPECT_EQ(json::parse(open.body)["data"]["RowsAffected"], 1) << group << open.body;
        auto closed = Post(path, R"({"name":"oneText","parammaps":{"v":"x"}})", kNoToken);
        EXPECT_EQ(closed.status, 403);
        EXPECT_EQ(closed.body, R"({"code":403,"data":"statement not open: oneText","msg":"fail"})");
    }
    EXPECT_EQ(Column("SELECT v FROM ids ORDER BY id"), (std::vector<std::string>{"", ""}));
}

// A name that is not registered is no error on this endpoint. The batch endpoint reports the same
// situation as an entry with code 500, and the form endpoint answers it with a fixed text.
TEST_F(Write, AMissingStatementAnswersNull) {
    auto r = Post("/authdata/PostDataByName", R"({"name":"nothing","parammaps":{}})");
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
}

struct DuplicateCase {
    const char* name;
    const char* message;  // empty: the translated error
};
class Duplicate : public Write, public ::testing::WithParamInterface<DuplicateCase> {};

// The second request uses a new id but the same code, so the collision falls on uk_pen_code and
// not on the primary key.
TEST_P(Duplicate, Message) {
    const auto& c = GetParam();
    std::string body = std::string(R"({"name":")") + c.name + R"(","parammaps":{"id":1,"code":"p1"}})";
    EXPECT_EQ(Envelope("/authdata/PostDataByName", body)["msg"], "ok");
    std::string again = std::string(R"({"name":")") + c.name + R"(","parammaps":{"id":2,"code":"p1"}})";
    json env = Envelope("/authdata/PostDataByName", again);
    EXPECT_EQ(env["msg"], "fail");
    // An empty message selects the shortened text. MariaDB reports "Duplicate entry 'p1' for key
    // 'uk_pen_code'"; the reply drops the value and keeps the key with its closing quote.
    EXPECT_EQ(env["data"], *c.message ? c.message : "Duplicate entry :uk_pen_code'");
}

// copyftdry stands beside copyFtdry to pin that the special messages depend on the exact case of
// the name: the lower-case spelling gets the general text, as addPen does.
INSTANTIATE_TEST_SUITE_P(Cases, Duplicate,
                         ::testing::Values(DuplicateCase{"copybarfeedremain", "同一栏舍,同一班次不可重复录入"},
                                           DuplicateCase{"copyFtdry", "同一栏舍,同一班次不可重复录入"},
                                           DuplicateCase{"copyPennsieve", "同一栏舍,同一班次不可重复录入"},
                                           DuplicateCase{"copybarmilk", "同一栏舍不可重复录入"},
                                           DuplicateCase{"copyBodyscore", "同一栏舍不可重复录入"},
                                           DuplicateCase{"copyDungsieve", "同一栏舍不可重复录入"},
                                           DuplicateCase{"copyDungscore", "同一栏舍不可重复录入"},
                                           DuplicateCase{"copyftdry", ""}, DuplicateCase{"addPen", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// The statement supplies three values for the two columns of pens. Its failure is not a duplicate,
// so the message for repeated entries must not appear, although the name begins with
// copyBodyscore.
TEST_F(Write, ACopyStatementFailingOtherwiseIsTranslated) {
    json env = Envelope("/authdata/PostDataByName", R"({"name":"copyBodyscoreBad","parammaps":{"id":1,"code":"x"}})");
    EXPECT_EQ(env["msg"], "fail");
    // rfind with position 0 can match at the start only, so this is a prefix check that leaves the
    // rest of the server's text open.
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1136: Column count doesn't match", 0), 0u) << env;
}

TEST_F(Write, AFailingWriteLeavesNoRow) {
    // The procedure's first insert succeeds, its second fails: the request's rollback undoes both.
    json env = Envelope("/authdata/PostDataByName", R"({"name":"addPenTwice","parammaps":{"id":7}})");
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"], "Duplicate entry :PRIMARY'");
    EXPECT_TRUE(Column("SELECT id FROM pens").empty());
}

TEST_F(Write, ASemicolonIsRefusedBeforeAnythingRuns) {
    // Stores one row first, so that a DELETE that ran in spite of the refusal would be noticed by
    // the last check.
    Envelope("/authdata/PostDataByName", R"({"name":"fixedText"})");
    json env = Envelope("/authdata/PostDataByName", R"({"name":"withSemicolon"})");
    EXPECT_EQ(env["data"], "can not have ;");
    EXPECT_EQ(Column("SELECT v FROM ids"), (std::vector<std::string>{"fixed"}));
}

// The two collisions involve different codes, "a" and "b", yet give the same text because the
// value is left out of it. That is why a single err_msg row has to serve both.
TEST_F(Write, DuplicatesOnOneKeyShareOneMessageRow) {
    Envelope("/authdata/PostDataByName", R"({"name":"addPen","parammaps":{"id":1,"code":"a"}})");
    Envelope("/authdata/PostDataByName", R"({"name":"addPen","parammaps":{"id":2,"code":"b"}})");
    EXPECT_EQ(Envelope("/authdata/PostDataByName", R"({"name":"addPen","parammaps":{"id":3,"code":"a"}})")["data"],
              "Duplicate entry :uk_pen_code'");
    EXPECT_EQ(StoredRows("Duplicate entry :uk_pen_code''"), 1u);
    EXPECT_EQ(Envelope("/authdata/PostDataByName", R"({"name":"addPen","parammaps":{"id":4,"code":"b"}})")["data"],
              "Duplicate entry :uk_pen_code'");
    // Counted by its key: texts that earlier tests stored in the background may land at any time.
    EXPECT_EQ(StoredRows("Duplicate entry :uk_pen_code''"), 1u);
}

// Twelve requests raise the same unknown error at about the same time, so several may find no
// stored row yet. The table must still end up with one.
TEST_F(Write, AnUnknownTextIsStoredOnceUnderConcurrentRequests) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes its own element and no reallocation
    // can move the others.
    std::vector<std::string> answers(12);
    for (size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // references stay valid because the threads are joined before the vector goes out of
        // scope.
        threads.emplace_back([&, i] {
            testsupport::HttpClient own(Port());
            auto r = own.Request("POST", "/authdata/PostDataByName", testsupport::TokenOnly(),
                                 R"({"name":"badTable","parammaps":{"v":1}})");
            answers[i] = json::parse(r.body)["data"];
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& a : answers) EXPECT_EQ(a.rfind("Error 1146: Table '", 0), 0u) << a;
    std::string err = answers[0];
    // In LIKE an underscore matches any single character, so "doesn't" is searched as "doesn_t"
    // and the SQL literal needs no escaping.
    for (char& ch : err) {
        if (ch == '\'') ch = '_';  // a LIKE pattern without quotes
    }
    // Bounded wait for the background store, then exactly one row.
    std::vector<std::string> rows;
    for (int i = 0; i < 400 && rows.empty(); ++i) {
        rows = Column("SELECT msg FROM err_msg WHERE err LIKE '" + err + "'");
        if (rows.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The row is found by err and read from msg. For a text without a translation of its own, both
    // hold what the clients received.
    EXPECT_EQ(rows, (std::vector<std::string>{answers[0]}));
}

TEST_F(Write, ABatchGoesOnAfterAFailureAndAnswersPerName) {
    // Six elements with five distinct names. Two of them fail midway, one is not registered, and
    // the last repeats a name with a parameter that its statement has no placeholder for.
    json env = Envelope("/authdata/PostDataByNames", R"({"array":[
        {"name":"addPen","parammaps":{"id":1,"code":"a"}},
        {"name":"badTable","params":["x",2]},
        {"name":"oneText","parammaps":{"v":"third"}},
        {"name":"missing","parammaps":{}},
        {"name":"fixedText"}, {"name":"fixedText","params":[1]}]})");
    EXPECT_EQ(env["msg"], "ok");
    json data = env["data"];
    // dump() writes the keys of a parsed object in sorted order, so these comparisons check names
    // and values but not the order in which the server sent them.
    EXPECT_EQ(data["addPen"].dump(), R"({"code":200,"message":"success"})");
    EXPECT_EQ(data["oneText"].dump(), R"({"code":200,"message":"success"})");
    EXPECT_EQ(data["badTable"]["code"], 500);
    EXPECT_EQ(data["badTable"]["message"].get<std::string>().rfind("Error 1146: Table '", 0), 0u) << data;
    // The failed element echoes its parameters as texts: the number 2 comes back as "2".
    EXPECT_EQ(data["badTable"]["param"].dump(), R"(["x","2"])");
    EXPECT_EQ(data["missing"].dump(), R"({"code":500,"message":"sql没有找到","param":""})");
    // The later element of a name replaces the earlier one's entry.
    EXPECT_EQ(data["fixedText"]["code"], 500) << data;
    EXPECT_EQ(data.size(), 5u);
    EXPECT_EQ(Column("SELECT id FROM pens"), (std::vector<std::string>{"1"}));
    // The rows written before and after the failures remain, so elements do not share one
    // rollback. The first fixedText also keeps its row, although its entry in the reply was
    // replaced by the later failure.
    EXPECT_EQ(Column("SELECT v FROM ids ORDER BY id"), (std::vector<std::string>{"third", "fixed"}));
}

// A list of the wrong type and a body that is not JSON are both treated as an empty batch: the
// reply is a success with no entries, and nothing is written.
TEST_F(Write, ABatchWithoutAListAnswersAnEmptyObject) {
    EXPECT_EQ(Post("/authdata/PostDataByNames", R"({"array":{"name":"fixedText"}})").body,
              R"({"code":200,"data":{},"msg":"ok"})");
    EXPECT_EQ(Post("/authdata/PostDataByNames", "nonsense").body, R"({"code":200,"data":{},"msg":"ok"})");
    EXPECT_TRUE(Column("SELECT v FROM ids").empty());
}

// One form request and its expected envelope. The target may carry a query string, so that fields
// can arrive from the query, the body or both.
struct FormCase {
    const char* name;
    std::string target;
    std::string body;
    std::string reply;  // empty: only the code and errorNo are checked
    int code;
    int errorNo;  // 1 with message "fail"
};
class Form : public Write, public ::testing::WithParamInterface<FormCase> {};

TEST_P(Form, Envelope) {
    const auto& c = GetParam();
    auto r = Post(c.target, c.body, FormWithToken());
    EXPECT_EQ(r.status, 200);
    if (!c.reply.empty()) {
        EXPECT_EQ(r.body, c.reply);
    }
    json env = json::parse(r.body);
    EXPECT_EQ(env["code"], c.code) << r.body;
    EXPECT_EQ(env["errorNo"], c.errorNo) << r.body;
    EXPECT_EQ(env["success"], 1);
    EXPECT_EQ(env["message"], c.errorNo == 0 ? "ok" : "fail");
    // A missing statement also has errorNo 0 but carries a text in results, so the check for an
    // object keeps that case out of the exec map checks.
    if (c.errorNo == 0 && env["results"].is_object()) {
        // The engine's exec map: numbers, no text id.
        EXPECT_TRUE(env["results"]["LastInsertId"].is_number()) << r.body;
        EXPECT_EQ(env["results"]["RowsAffected"], 1);
        EXPECT_FALSE(env["results"].contains("LastInsertIdStr"));
    }
}

// The cases vary where the name and the fields come from. In bodyOverQuery both places give a name
// and a v with different values, and in failureUntranslated the text x meets the INT column id.
INSTANTIATE_TEST_SUITE_P(
    Cases, Form,
    ::testing::Values(
        FormCase{"noParameters", "/authdata/PostDataByNameForm", "name=fixedText", "", 200, 0},
        FormCase{"missingStatement", "/authdata/PostDataByNameForm", "name=nothing",
                 R"({"code":200,"errorNo":0,"message":"ok","results":"后台没有数据接口","success":1})", 200, 0},
        FormCase{"failureUntranslated", "/authdata/PostDataByNameForm?name=addPen", "id=x&code=y", "", 200, 1},
        FormCase{"nameFromTheQuery", "/authdata/PostDataByNameForm?name=formText", "v=body&jwt_username=5", "", 200,
                 0},
        FormCase{"bodyOverQuery", "/authdata/PostDataByNameForm?name=nothing&v=query", "name=formText&v=body", "",
                 200, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first request has v in both places and the body wins, with %20 decoded to a blank. Its
// jwt_username is an ordinary field here, so 5 is bound and the row reads "b ody|5". The second
// has an empty body, so v falls back to the query and the absent jwt_username becomes empty,
// giving "query|".
TEST_F(Write, FormValuesComeFromTheFieldsWithoutReservedNames) {
    Post("/authdata/PostDataByNameForm?v=query&name=formText", "v=b%20ody&jwt_username=5", FormWithToken());
    Post("/authdata/PostDataByNameForm?v=query&name=formText", "", FormWithToken());
    EXPECT_EQ(Column("SELECT v FROM ids ORDER BY id"), (std::vector<std::string>{"b ody|5", "query|"}));
    auto r = Post("/authdata/PostDataByNameForm", "name=addPen&id=x", FormWithToken());
    json env = json::parse(r.body);
    EXPECT_EQ(env["message"], "fail");
    // Not translated: the server's own text.
    EXPECT_EQ(env["results"].get<std::string>().rfind("Error 1366: Incorrect integer value: 'x'", 0), 0u) << r.body;
}

}  // namespace
