// GetDataByName and GetDataBySqlIN against the real server and MariaDB.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/server_suite.hpp"
#include "support/xlsx_files.hpp"

namespace {

using nlohmann::json;
using testsupport::HttpResponse;
using testsupport::ZipPart;

const testsupport::Headers kNoToken = testsupport::TypeAndToken("application/json", "");

class Query : public testsupport::ServerSuite<Query> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE nums (n INT PRIMARY KEY, label VARCHAR(10))");
        db.Exec("INSERT INTO nums VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e')");
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('echo1', 'SELECT ? AS a', 'a', 1),"
            "('echo2', 'SELECT ? AS a, ? AS b', 'a, Jwt_UserName ', 1),"
            "('echoDup', 'SELECT ? AS a, ? AS b', 'a,a', 1),"
            "('echoNone', 'SELECT ''none'' AS a', '', 1),"
            "('echoSnowid', 'SELECT ? AS a', 'snowid', 1),"
            "('pageRows', 'SELECT n, label FROM nums WHERE n >= ? ORDER BY n', 'min', 1),"
            "('withSemicolon', 'SELECT 1 AS a; SELECT 2', '', 1),"
            "('badColumn', 'SELECT nope FROM nums WHERE n > ?', 'min', 1),"
            "('getNoMesList', 'SELECT ? AS a', 'a', 1),"
            "('secretEcho', 'SELECT ? AS a, ? AS b', 'user,password', 1),"
            "('disabled', 'SELECT 1 AS a', '', 0),"
            "('manyRows', 'SELECT seq AS n, CONCAT(''r'', seq) AS s FROM seq_1_to_60000 WHERE seq <= ?', 'most', 1),"
            "('lateFailure', 'SELECT fail_at(seq, ?) AS n, REPEAT(''x'', 40) AS s FROM seq_1_to_60000', 'at', 1),"
            "('sleepHang', 'SELECT SLEEP(?) AS hangupProbe', 's', 1)");
        // A failure that comes with a row far into the result, after many were sent.
        db.Exec(
            "CREATE FUNCTION fail_at(n BIGINT, at BIGINT) RETURNS BIGINT DETERMINISTIC BEGIN "
            "IF n = at THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'late failure'; END IF; RETURN n; END");
        // A translation the table already holds.
        db.Exec("INSERT INTO err_msg (err, msg) VALUES ('can not have ;', '语句不可含分号')");
    }
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"OpenSqlNames", "echo2, pageRows"}}}}; }
};

struct ParamCase {
    const char* name;
    const char* path;
    const char* body;
    const char* list;  // the reply's "list"
};
class Params : public Query, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(Params, Bound) {
    const auto& c = GetParam();
    auto r = Post(c.path, c.body);
    ASSERT_EQ(r.status, 200) << r.body;
    json env = json::parse(r.body);
    ASSERT_EQ(env["code"], 200) << r.body;
    EXPECT_EQ(env["data"]["list"].dump(), c.list) << r.body;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Params,
    ::testing::Values(
        ParamCase{"byName", "/authdata/GetDataByName", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"ann"}])"},
        ParamCase{"bothKeys", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":"x"},"params":["y"]})",
                  R"([{"a":"x"}])"},
        ParamCase{"byPosition", "/authdata/GetDataByName", R"({"name":"echo2","params":["p","q"]})",
                  R"([{"a":"p","b":"q"}])"},
        ParamCase{"parammapsNull", "/authdata/GetDataByName", R"({"name":"echo2","parammaps":null})",
                  R"([{"a":"","b":"ann"}])"},
        ParamCase{"valueNull", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":null}})",
                  R"([{"a":"null"}])"},
        ParamCase{"valueNumber", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":2.50}})",
                  R"([{"a":"2.5"}])"},
        ParamCase{"valueObject", "/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":{"z":1,"y":[1e3]}}})",
                  R"([{"a":"{\"y\":[1000],\"z\":1}"}])"},
        ParamCase{"emptyParameterList", "/authdata/GetDataByName", R"({"name":"echoNone","parammaps":{"a":"x"}})",
                  R"([{"a":"none"}])"},
        ParamCase{"duplicatedName", "/authdata/GetDataByName", R"({"name":"echoDup","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"x"}])"},
        ParamCase{"userNameNotFromTheClient", "/authdata/GetDataByName",
                  R"({"name":"echo2","parammaps":{"a":"x","Jwt_UserName":"eve","jwt_username":"eve"}})",
                  R"([{"a":"x","b":"ann"}])"},
        ParamCase{"snowidIsOrdinaryInAQuery", "/authdata/GetDataByName",
                  R"({"name":"echoSnowid","parammaps":{"snowid":"7"}})", R"([{"a":"7"}])"},
        ParamCase{"userNameEmptyInThi", "/thi/GetDataByName", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":""}])"},
        ParamCase{"sqlInTwin", "/authdata/GetDataBySqlIN", R"({"name":"echo2","parammaps":{"a":"x"}})",
                  R"([{"a":"x","b":"ann"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PageCase {
    const char* name;
    const char* offset;  // JSON text of "offset"
    int firstN;
    int pageNum;
};
class Paging : public Query, public ::testing::WithParamInterface<PageCase> {};

TEST_P(Paging, Offset) {
    const auto& c = GetParam();
    std::string body = R"({"name":"pageRows","pagecount":2,"parammaps":{"min":1},"offset":)";
    body += c.offset;
    body += '}';
    json data = Data("/authdata/GetDataByName", body);
    EXPECT_EQ(data["list"][0]["n"], c.firstN) << data;
    EXPECT_EQ(data["pageNum"], c.pageNum);
    EXPECT_EQ(data["pages"], 3);
    EXPECT_EQ(data["total"], 5);
    EXPECT_EQ(data["pageSize"], 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, Paging,
                         ::testing::Values(PageCase{"zero", "0", 1, 1}, PageCase{"one", "1", 1, 1},
                                           PageCase{"twoAsText", R"("2")", 3, 2}, PageCase{"fraction", "1.5", 1, 1},
                                           PageCase{"three", "3", 5, 3}, PageCase{"missingIsZero", "null", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct TypeCase {
    const char* name;
    const char* returntype;  // JSON text
    const char* key;         // a key only that shape has
};
class ReturnType : public Query, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ReturnType, Shape) {
    const auto& c = GetParam();
    std::string body = R"({"name":"pageRows","parammaps":{"min":4},"returntype":)";
    body += c.returntype;
    body += '}';
    json data = Data("/authdata/GetDataByName", body);
    EXPECT_TRUE(data.contains(c.key)) << data;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReturnType,
                         ::testing::Values(TypeCase{"list", R"("list")", "lists"},
                                           TypeCase{"listlist", R"("listlist")", "columnsname"},
                                           TypeCase{"xlsxInCapitals", R"("XLSX")", "list"},
                                           TypeCase{"mapCapitalM", R"("Map")", "list"},
                                           TypeCase{"empty", R"("")", "list"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same server with the statement cache on: a cached read of one page is
// all its transaction would hold, and runs on its own; a read of more than
// that (a count before the page, a statement looked up in the table first)
// and a locking read run in one transaction.
class CachedQuery : public testsupport::ServerSuite<CachedQuery> {
public:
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
    auto inTransaction = [](const std::string& name, const std::string& more) {
        json data = Data("/authdata/GetDataByName", R"({"name":")" + name + R"(","parammaps":{"min":4})" + more + "}");
        std::set<int> seen;
        for (const auto& row : data["list"]) seen.insert(row["t"].get<int>());
        EXPECT_EQ(seen.size(), 1u) << data;
        return seen.empty() ? -1 : *seen.begin();
    };
    EXPECT_EQ(inTransaction("inTx", ""), 0);
    EXPECT_EQ(inTransaction("inTx", R"(,"pagecount":1)"), 0);
    EXPECT_EQ(inTransaction("inTx", R"(,"pagecount":2)"), 1);
    EXPECT_EQ(inTransaction("inTx", R"(,"returntype":"")"), 0);
    EXPECT_EQ(inTransaction("inTxLocking", ""), 1);
    EXPECT_EQ(inTransaction("inTx", ""), 0);  // after the transactions, on a connection they used
    testsupport::SharedDatabase().Exec(
        "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
        "('inTxLate', 'SELECT @@in_transaction AS t, n FROM marks WHERE n >= ? ORDER BY n', 'min', 1)");
    EXPECT_EQ(inTransaction("inTxLate", ""), 1);  // not cached yet: read from the table first
    EXPECT_EQ(inTransaction("inTxLate", ""), 0);
}

TEST_F(Query, TheListShapesCarryTheRows) {
    json lists = Data("/authdata/GetDataByName", R"({"name":"pageRows","parammaps":{"min":4},"returntype":"list"})");
    EXPECT_EQ(lists["lists"].dump(), R"({"label":["d","e"],"n":[4,5]})");
    json rows = Data("/authdata/GetDataByName", R"({"name":"pageRows","parammaps":{"min":4},"returntype":"listlist"})");
    EXPECT_EQ(rows["columnsname"].dump(), R"(["n","label"])");
    EXPECT_EQ(rows["list"].dump(), R"([[4,"d"],[5,"e"]])");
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
    if (sst.load_string(ZipPart(r.body, "xl/sharedStrings.xml").c_str())) {
        for (auto si : sst.child("sst").children("si")) shared.push_back(si.child("t").text().get());
    }
    pugi::xml_document sheet;
    ASSERT_TRUE(sheet.load_string(ZipPart(r.body, "xl/worksheets/sheet1.xml").c_str()));
    std::vector<std::string> cells;
    for (auto row : sheet.child("worksheet").child("sheetData").children("row")) {
        for (auto cell : row.children("c")) {
            std::string type = cell.attribute("t").value();
            cells.push_back(type == "s" ? shared.at(std::stoul(cell.child("v").text().get()))
                                        : cell.child("is").child("t").text().get());
        }
    }
    EXPECT_EQ(cells, (std::vector<std::string>{"n", "label", "4", "d", "5", "e"}));
}

TEST_F(Query, AFailedSpreadsheetQueryIsAFailureWithoutDownloadHeaders) {
    auto r = Post("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1},"returntype":"xlsx"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.HasHeader("Content-Disposition"));
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail");
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << r.body;
}

struct AbsentCase {
    const char* name;
    const char* body;
};
class Absent : public Query, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(Absent, AnswersNull) {
    auto r = Post("/authdata/GetDataByName", GetParam().body);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":null,"msg":"ok"})");
}

INSTANTIATE_TEST_SUITE_P(Cases, Absent,
                         ::testing::Values(AbsentCase{"unknown", R"({"name":"nothing"})"},
                                           AbsentCase{"disabled", R"({"name":"disabled"})"},
                                           AbsentCase{"missingName", R"({"parammaps":{}})"},
                                           AbsentCase{"notAnObject", R"([1,2])"}, AbsentCase{"notJson", "{"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Query, ASemicolonIsRefusedAndTranslated) {
    json data = Data("/authdata/GetDataByName", R"({"name":"withSemicolon"})", "fail");
    EXPECT_EQ(data, "语句不可含分号");
}

TEST_F(Query, ADatabaseErrorIsAnsweredAsItsTranslation) {
    json data = Data("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1}})", "fail");
    ASSERT_TRUE(data.is_string());
    EXPECT_EQ(data.get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << data;
    // The untranslated text is stored for its message to be set; a later failure answers that message.
    MYSQL* conn = testsupport::SharedDatabase().Connect();
    bool stored = false;
    for (int i = 0; i < 200 && !stored; ++i) {
        mysql_query(conn, "UPDATE err_msg SET msg = '列不存在' WHERE err LIKE 'Error 1054: Unknown column ''nope''%'");
        stored = mysql_affected_rows(conn) == 1;
        if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    mysql_close(conn);
    ASSERT_TRUE(stored);
    EXPECT_EQ(Data("/authdata/GetDataByName", R"({"name":"badColumn","parammaps":{"min":1}})", "fail"), "列不存在");
}

TEST_F(Query, UnlistedStatementsAreRefusedWithoutTheToken) {
    auto r = Post("/thi/GetDataByName", R"({"name":"echo1","parammaps":{"a":"x"}})", kNoToken);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body, R"({"code":403,"data":"statement not open: echo1","msg":"fail"})");
    auto listed = Post("/thi/GetDataByName", R"({"name":"pageRows","parammaps":{"min":5}})", kNoToken);
    EXPECT_EQ(listed.status, 200);
    EXPECT_EQ(json::parse(listed.body)["data"]["list"].dump(), R"([{"label":"e","n":5}])");
    EXPECT_EQ(Post("/authdata/GetDataByName", R"({"name":"echo1"})", kNoToken).body,
              R"({"code":400,"data":null,"msg":"登录超时"})");
}

TEST_F(Query, TheTwinAnswersTheSame) {
    const char* body = R"({"name":"pageRows","pagecount":2,"offset":2,"parammaps":{"min":1}})";
    EXPECT_EQ(Post("/authdata/GetDataBySqlIN", body).body, Post("/authdata/GetDataByName", body).body);
}

TEST_F(Query, InfoLinesSkipThePolledNamesByNameAndMaskSecrets) {
    Data("/authdata/GetDataByName", R"({"name":"getNoMesList","parammaps":{"a":"quietByName"}})");
    Data("/authdata/GetDataByName", R"({"name":"getNoMesList","params":["loudByPosition"]})");
    Data("/authdata/GetDataByName", R"({"name":"secretEcho","parammaps":{"user":"u1","password":"hunter2"}})");
    Data("/authdata/GetDataByName", R"({"name":"secretEcho","params":["u2","hunter3"]})");
    std::string log = Log();
    EXPECT_EQ(log.find("quietByName"), std::string::npos);
    EXPECT_NE(log.find("loudByPosition"), std::string::npos);
    EXPECT_NE(log.find(R"(GetDataByName map[jwt_username:ann] 127.0.0.1 secretEcho {"password":"***","user":"u1"})"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(R"(secretEcho ["u2","***"])"), std::string::npos) << log;
    EXPECT_EQ(log.find("hunter"), std::string::npos);
    EXPECT_EQ(Stdout().find("hunter"), std::string::npos);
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
        return R"({"name":"pageRows","parammaps":{"min":5},"x":)" + std::string(arrays, '[') + R"("[[{\"[")" +
               std::string(arrays, ']') + "}";
    };
    auto r = Post("/thi/GetDataByName", levels(511), kNoToken);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Post("/thi/GetDataByName", levels(512), kNoToken).body, refused);
    EXPECT_EQ(Data("/authdata/GetDataByName", R"({"name":"echo1","parammaps":{"a":"up"}})")["list"].dump(),
              R"([{"a":"up"}])");
}

TEST_F(Query, ControlCharactersInLoggedValuesAreEscaped) {
    auto r = Post("/authdata/GetDataByNames", R"([{"name":"x\n[ERROR] forged\ttab\u0001"}])");
    EXPECT_EQ(r.status, 200) << r.body;
    std::string log = Log();
    EXPECT_NE(log.find(R"(GetDataByNames map[jwt_username:ann] x\n[ERROR] forged\ttab\u0001 127.0.0.1)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("\n[ERROR] forged"), std::string::npos);
}

TEST_F(Query, SecretsAreMaskedAtAnyDepthOfParammaps) {
    Data("/authdata/GetDataByName",
         R"({"name":"secretEcho","parammaps":{"user":{"name":"u3","pwd":"hunter4"},"password":"p","list":[{"Secret":"hunter5"}]}})");
    std::string log = Log();
    EXPECT_NE(log.find(R"(secretEcho {"list":[{"Secret":"***"}],"password":"***","user":{"name":"u3","pwd":"***"}})"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("hunter4"), std::string::npos);
    EXPECT_EQ(log.find("hunter5"), std::string::npos);
}

// Results large enough to leave from a temporary file: the same bytes, the
// same head (with its length) as a small one, and the connection goes on.
struct LargeCase {
    const char* name;
    const char* returntype;
    int pagecount;
    int rows;
};
void PrintTo(const LargeCase& c, std::ostream* os) { *os << c.name; }
class LargeResults : public Query, public ::testing::WithParamInterface<LargeCase> {};

TEST_P(LargeResults, KeepTheirBytes) {
    const auto& c = GetParam();
    const bool rowArrays = std::string(c.returntype) == "listlist";
    std::string rows;
    for (int n = 1; n <= c.rows; ++n) {
        if (n > 1) rows += ',';
        const std::string s = "\"r" + std::to_string(n) + "\"";
        rows += rowArrays ? "[" + std::to_string(n) + "," + s + "]" : R"({"n":)" + std::to_string(n) + R"(,"s":)" + s + "}";
    }
    std::string data = rowArrays ? R"({"code":0,"columnsname":["n","s"],"list":[)" + rows + "]"
                                 : R"({"code":0,"list":[)" + rows + "]";
    if (c.pagecount > 0) {
        data += R"(,"message":"ok","pageNum":1,"pageSize":)" + std::to_string(c.pagecount) + R"(,"pages":1,"total":)";
    } else {
        data += R"(,"message":"ok","pageSize":0,"total":)";
    }
    data += std::to_string(c.rows) + "}";
    const std::string expected = R"({"code":200,"data":)" + data + R"(,"msg":"ok"})";

    testsupport::HttpClient client(Port());
    for (int round = 0; round < 2; ++round) {
        auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                                R"({"name":"manyRows","parammaps":{"most":)" + std::to_string(c.rows) +
                                    R"(},"pagecount":)" + std::to_string(c.pagecount) + R"(,"returntype":")" +
                                    c.returntype + R"("})");
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
        EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
        ASSERT_EQ(r.body.size(), expected.size());
        EXPECT_TRUE(r.body == expected) << r.body.substr(0, 200);
        if (round == 1) {
            EXPECT_TRUE(client.ReusedConnection());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeResults,
                         ::testing::Values(LargeCase{"allRows", "map", 0, 60000}, LargeCase{"onePage", "map", 60000, 60000},
                                           LargeCase{"rowArrays", "listlist", 60000, 60000},
                                           LargeCase{"small", "map", 0, 3}, LargeCase{"smallRowArrays", "listlist", 5, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure that comes after many rows were read is answered as a failure,
// whole, and the connection serves the next request.
TEST_F(Query, AFailureLateInALargeResultIsAnsweredAsOne) {
    testsupport::HttpClient client(Port());
    auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                            R"({"name":"lateFailure","parammaps":{"at":50000}})");
    ASSERT_EQ(r.status, 200);
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], "fail") << r.body.substr(0, 200);
    EXPECT_EQ(env["data"], "Error 1644: late failure") << r.body.substr(0, 200);
    auto next = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                               R"({"name":"echo1","parammaps":{"a":"next"}})");
    EXPECT_EQ(json::parse(next.body)["data"]["list"].dump(), R"([{"a":"next"}])");
}

// A client that goes while its statement runs leaves nothing running on the
// database: the statement is killed as one past its time-out would be.
TEST_F(Query, TheStatementOfAClientThatWentIsKilled) {
    // Anchored at the statement's start: this count's own text, still listed a
    // moment on the connection of the count before, does not count.
    const std::string running =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'SELECT SLEEP(%) AS hangupProbe'";
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(Port());
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string body = R"({"name":"sleepHang","parammaps":{"s":30}})";
        std::string request = "POST /authdata/GetDataByName HTTP/1.1\r\nHost: a\r\nContent-Type: application/json\r\n";
        for (const auto& [name, value] : testsupport::TokenOnly()) request += name + ": " + value + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        for (int i = 0; i < 100 && Value(running) == "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(Value(running), "1");
        if (reset) {
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
        // Far less than the statement's 30 s: it is gone, not run to its end.
        for (int i = 0; i < 200 && Value(running) != "0"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Value(running), "0");
    }
}

}  // namespace
