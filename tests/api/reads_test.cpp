// GetArrList, GetDataByNames, GetDataByNameForm and checkDates against the
// real server and MariaDB.
#include <gtest/gtest.h>

#include <ctime>

#include "api/form_query.hpp"
#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;
using testsupport::HttpResponse;

// Drives the master-detail, batch, form and check endpoints over one database that the tests
// share. Prepare creates the tables and registers the named statements, and requests refer to
// those by name, so a new case usually needs a row there first. Tests post a body and compare
// either the parsed envelope or the raw reply text; Form does the posting for URL-encoded fields.
// Drawing from check_seq changes shared state, which ties the test that reads it to what ran
// before. The Disposition test calls the header builder directly.
class Reads : public testsupport::ServerSuite<Reads> {
public:
    static void Prepare() {
        const auto& db = testsupport::SharedDatabase();
        db.Exec("CREATE TABLE bars (barid INT PRIMARY KEY, pastureid INT, name VARCHAR(10))");
        db.Exec("INSERT INTO bars VALUES (1,1,'A'),(2,1,'B'),(3,2,'C')");
        db.Exec("CREATE TABLE cows (cowname VARCHAR(10), barid INT, note VARCHAR(10))");
        // Bar 2 gets no cows and c1 has a NULL note, so an empty detail list and a NULL value both
        // occur in the master-detail replies.
        db.Exec("INSERT INTO cows VALUES ('c1',1,NULL),('c2',1,'x'),('c3',3,'y')");
        // A rollback does not give sequence numbers back, so this sequence betrays a checkBump
        // that ran even if its transaction was undone.
        db.Exec("CREATE SEQUENCE check_seq");
        // A doubled quote is one quote inside the stored statement. ' BarId ' and 'a ,
        // jwt_username' carry capitals and spaces that parameter lookup has to cope with. The
        // seq_1_to_100000 table comes from MariaDB's Sequence engine and needs no rows inserted.
        db.Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('barsOf', 'SELECT barid, name FROM bars WHERE pastureid = ? ORDER BY barid', 'pastureid', 1),"
            "('barsOfUser', 'SELECT barid, ? AS who FROM bars WHERE pastureid = 1 ORDER BY barid', 'jwt_username', 1),"
            "('cowsOf', 'SELECT cowname, note FROM cows WHERE barid = ? ORDER BY cowname', ' BarId ', 1),"
            "('cowsOfMissing', 'SELECT ? IS NULL AS missing', 'nosuchcolumn', 1),"
            "('cowsFail', 'SELECT nope FROM cows WHERE barid = ?', 'barid', 1),"
            "('badColumn', 'SELECT nope FROM bars', '', 1),"
            "('echo', 'SELECT ? AS a', 'a', 1),"
            "('echoUser', 'SELECT ? AS u', 'jwt_username', 1),"
            "('formRows', 'SELECT barid, name FROM bars WHERE pastureid = ? ORDER BY barid', 'pastureid', 1),"
            "('formUser', 'SELECT ? AS u, ? AS j', 'JwtUserName, jwt_username', 1),"
            "('rows 报表', 'SELECT 1 AS a', '', 1),"
            "('checkRows', 'SELECT v FROM (SELECT ''A'' AS v UNION ALL SELECT ''B'' UNION ALL SELECT ''C'') t', '', 1),"
            "('checkNone', 'SELECT 1 AS v FROM DUAL WHERE 1 = 0', '', 1),"
            "('checkEcho', 'SELECT ? AS a, ? AS u', 'a , jwt_username', 1),"
            "('checkBump', 'SELECT NEXTVAL(check_seq) AS n', '', 1),"
            "('manyRows', 'SELECT seq AS id, CONCAT(?, seq) AS name FROM seq_1_to_100000', 'prefix', 1)");
    }

protected:
    // Both arguments must already be URL-encoded, since nothing is encoded here. Keeping them
    // apart lets a test send the same field in the URL and in the body.
    static HttpResponse Form(const std::string& query, const std::string& body) {
        std::string target = "/authdata/GetDataByNameForm";
        if (!query.empty()) {
            target += '?';
            target += query;
        }
        return Post(target, body, testsupport::TypeAndToken("application/x-www-form-urlencoded"));
    }
};

// --- master-detail

struct ArrCase {
    const char* name;
    const char* body;
    const char* list;  // the payload's "list"
};
class ArrList : public Reads, public ::testing::WithParamInterface<ArrCase> {};

TEST_P(ArrList, EveryRowCarriesItsDetails) {
    json env = Envelope("/authdata/GetArrList", GetParam().body);
    EXPECT_EQ(env["msg"], "ok") << env;
    // Compared as text: arrList comes first because keys are sorted, while the rows keep the order
    // given by ORDER BY.
    EXPECT_EQ(env["data"]["list"].dump(), GetParam().list);
}

// An empty arrList means the detail ran and found nothing; null means there was no name1 or the
// detail failed, and a failed detail still leaves the reply "ok". Detail values arrive as text,
// "1" for missing, while the master's barid stays a number. In the paged case, offset 2 with one
// row a page picks the second master row, bar 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArrList,
    ::testing::Values(
        // The detail parameter " BarId " takes the master column barid; NULL reads as "".
        ArrCase{"detailByLowerCasedName", R"({"name":"barsOf","name1":"cowsOf","parammaps":{"pastureid":1}})",
                R"([{"arrList":[{"cowname":"c1","note":""},{"cowname":"c2","note":"x"}],"barid":1,"name":"A"},)"
                R"({"arrList":[],"barid":2,"name":"B"}])"},
        ArrCase{"missingColumnBindsNull", R"({"name":"barsOf","name1":"cowsOfMissing","parammaps":{"pastureid":2}})",
                R"([{"arrList":[{"missing":"1"}],"barid":3,"name":"C"}])"},
        ArrCase{"noName1", R"({"name":"barsOf","parammaps":{"pastureid":1}})",
                R"([{"arrList":null,"barid":1,"name":"A"},{"arrList":null,"barid":2,"name":"B"}])"},
        ArrCase{"failingDetailIsNull", R"({"name":"barsOf","name1":"cowsFail","parammaps":{"pastureid":2}})",
                R"([{"arrList":null,"barid":3,"name":"C"}])"},
        ArrCase{"masterUserName", R"({"name":"barsOfUser","name1":"cowsOf","parammaps":{}})",
                R"([{"arrList":[{"cowname":"c1","note":""},{"cowname":"c2","note":"x"}],"barid":1,"who":"ann"},)"
                R"({"arrList":[],"barid":2,"who":"ann"}])"},
        ArrCase{"paged", R"({"name":"barsOf","name1":"cowsOf","parammaps":{"pastureid":1},"offset":2,"pagecount":1})",
                R"([{"arrList":[],"barid":2,"name":"B"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reads, ArrListWithoutMasterOrWithAFailingOne) {
    // A master that does not exist is no failure: null data with "ok". A master that fails, below,
    // fails the whole request.
    EXPECT_EQ(Post("/authdata/GetArrList", R"({"name":"nothing","name1":"cowsOf"})").body,
              R"({"code":200,"data":null,"msg":"ok"})");
    json env = Envelope("/authdata/GetArrList", R"({"name":"badColumn","name1":"cowsOf","parammaps":{}})");
    EXPECT_EQ(env["msg"], "fail");
    // With position 0, rfind can match only at the start, so this is a prefix test that leaves the
    // rest of the database's message open.
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << env;
}

// --- batch

TEST_F(Reads, BatchAnswersPerNameTheLaterElementWinning) {
    json env = Envelope("/authdata/GetDataByNames",
                        R"([{"name":"echo","parammaps":{"a":"x"}},{"name":"badColumn"},{"name":"nothing"},)"
                        R"({"name":"echo","params":["y"]},{"name":"echoUser","parammaps":{"jwt_username":"eve"}},)"
                        R"({"name":"barsOf","parammaps":{"pastureid":1},"returntype":"xlsx","pagecount":1,"offset":2}])");
    EXPECT_EQ(env["msg"], "ok");
    json data = env["data"];
    EXPECT_EQ(data["echo"]["list"].dump(), R"([{"a":"y"}])");
    // The token's user name is bound, not the "eve" that the request sends.
    EXPECT_EQ(data["echoUser"]["list"].dump(), R"([{"u":"ann"}])");
    EXPECT_EQ(data["nothing"].dump(), R"({"code":500,"message":"sql没找到"})");
    // A failing statement is reported in its own entry; the envelope stays "ok" and the other
    // names are still answered.
    EXPECT_EQ(data["badColumn"]["code"], 500);
    EXPECT_EQ(data["badColumn"]["message"].get<std::string>().rfind("Error 1054", 0), 0u) << data;
    // "xlsx" is no download in a batch: the paged map.
    EXPECT_EQ(data["barsOf"]["list"].dump(), R"([{"barid":2,"name":"B"}])");
    // Six elements but five names: the second echo replaced the first.
    EXPECT_EQ(data.size(), 5u);
}

// Entries larger than the part of a reply kept in memory (each goes to a
// temporary file of its own until all are read) come whole and in name
// order, each the same text as the read alone answers.
TEST_F(Reads, BatchEntriesLargerThanMemoryComeWhole) {
    // The envelope around the payload. It is cut off the single read and put back around the
    // expected batch.
    const std::string head = R"({"code":200,"data":)";
    const std::string tail = R"(,"msg":"ok"})";
    for (const char* shape : {"map", "list", "listlist"}) {
        std::string read = R"({"name":"manyRows","parammaps":{"prefix":"cow-"},"pagecount":100000,"returntype":")";
        read += shape;
        read += "\"}";
        std::string alone = Post("/authdata/GetDataByName", read).body;
        // Guards the premise of the test: a reply of 1 MiB or less fails here, so the case cannot
        // pass without a large entry.
        ASSERT_GT(alone.size(), 1u << 20) << shape;
        // The cut below goes by the length of head, so the reply has to begin with exactly this
        // text.
        ASSERT_EQ(alone.rfind(head, 0), 0u) << alone.substr(0, 200);
        std::string data = alone.substr(head.size(), alone.size() - head.size() - tail.size());
        // manyRows is asked for first and echo second, yet echo is expected first, which shows the
        // ordering by name.
        std::string batch = Post("/authdata/GetDataByNames", "[" + read + R"(,{"name":"echo","params":["z"]}])").body;
        std::string echo = R"({"code":0,"list":[{"a":"z"}],"message":"ok","pageSize":0,"total":1})";
        // EXPECT_TRUE on the comparison keeps a failure short: EXPECT_EQ would print both texts,
        // each over a megabyte.
        EXPECT_TRUE(batch == head + R"({"echo":)" + echo + R"(,"manyRows":)" + data + "}" + tail)
            << shape << ": " << batch.substr(0, 300);
    }
}

TEST_F(Reads, BatchOfSomethingElseIsEmpty) {
    // An object where an array is expected counts as no elements, giving an empty map and not
    // null.
    EXPECT_EQ(Post("/authdata/GetDataByNames", R"({"name":"echo"})").body, R"({"code":200,"data":{},"msg":"ok"})");
}

// --- form query

struct FormCase {
    const char* name;
    const char* query;
    const char* body;
    // Stays 0 when a page number or size is refused, although the message is then "fail"; it is 1
    // when the statement itself fails.
    int errorNo;
    const char* message;
    const char* results;  // the payload, or a key that it must hold
};
class FormQuery : public Reads, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormQuery, Answered) {
    const auto& c = GetParam();
    auto r = Form(c.query, c.body);
    ASSERT_EQ(r.status, 200);
    json env = json::parse(r.body);
    EXPECT_EQ(env["code"], 200) << r.body;
    // Holds for the failing cases too, so a client has to look at errorNo and message to notice a
    // failure.
    EXPECT_EQ(env["success"], 1);
    EXPECT_EQ(env["errorNo"], c.errorNo) << r.body;
    EXPECT_EQ(env["message"], c.message) << r.body;
    const json& results = env["results"];
    if (results.is_object()) {
        EXPECT_TRUE(results.contains(c.results)) << r.body;
    } else {
        // A text payload is compared without the quotes that dump would put around it.
        EXPECT_EQ(results.is_string() ? results.get<std::string>() : results.dump(), c.results) << r.body;
    }
}

// A numeric page needs both pageNum and pageSize as integers, and a missing pageNum gets the same
// answer as "abc". The list shapes need neither. The listlist case sends its fields in the URL
// with an empty body.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormQuery,
    ::testing::Values(FormCase{"pageNumNotAnInteger", "", "name=formRows&page=1&pageNum=abc&pageSize=2", 0, "fail",
                               "页码不是整数"},
                      FormCase{"pageNumMissing", "", "name=formRows&page=1&pageSize=2", 0, "fail", "页码不是整数"},
                      FormCase{"pageSizeNotAnInteger", "", "name=formRows&page=1&pageNum=1&pageSize=2.5", 0, "fail",
                               "每页行数不是整数"},
                      FormCase{"list", "", "name=formRows&page=list&pastureid=1", 0, "ok", "lists"},
                      FormCase{"listlist", "name=formRows&page=listlist&pastureid=1", "", 0, "ok", "columnsname"},
                      FormCase{"noStatement", "", "name=nothing", 0, "ok", "后台没有数据接口"},
                      FormCase{"failure", "", "name=badColumn", 1, "fail", "Error 1054: Unknown column 'nope' in 'SELECT'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reads, FormPagesAndBodyFieldsWin) {
    json paged = json::parse(Form("pastureid=2", "name=formRows&page=1&pageNum=2&pageSize=1&pastureid=1").body);
    // B is the second bar of pasture 1, so the body's pastureid won: pasture 2 has just bar 3 and
    // no second page.
    EXPECT_EQ(paged["results"]["list"].dump(), R"([{"barid":2,"name":"B"}])");
    EXPECT_EQ(paged["results"]["pageNum"], 2);
    // Without "page": every row in the paged map.
    json all = json::parse(Form("name=formRows&pastureid=1", "").body);
    EXPECT_EQ(all["results"]["list"].size(), 2u);
    EXPECT_FALSE(all["results"].contains("pages"));
}

TEST_F(Reads, FormUserNameComesFromTheToken) {
    json env = json::parse(Form("JwtUserName=eve", "name=formUser&JwtUserName=eve&jwt_username=bob").body);
    // JwtUserName is taken from the token even when both the URL and the body send it. In a form,
    // jwt_username is an ordinary field, so "bob" passes through.
    EXPECT_EQ(env["results"]["list"].dump(), R"([{"j":"bob","u":"ann"}])");
}

TEST_F(Reads, FormWorkbookIsNamedAfterTheStatement) {
    auto r = Form("", "name=formRows&page=xlsx&pastureid=1");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=formRows.xlsx");
    EXPECT_EQ(r.Header("Content-Transfer-Encoding"), "binary");
    // A workbook is a zip archive, and those begin with "PK".
    EXPECT_EQ(r.body.rfind("PK", 0), 0u);

    // The plus sign decodes to a space and the escapes to two characters of three bytes each. The
    // plain filename replaces the space and those six bytes with seven underscores; filename*
    // carries the exact name as percent-encoded UTF-8.
    auto odd = Form("", "name=rows+%E6%8A%A5%E8%A1%A8&page=xlsx");
    EXPECT_EQ(odd.Header("Content-Disposition"),
              "attachment; filename=\"rows_______.xlsx\"; filename*=UTF-8''rows%20%E6%8A%A5%E8%A1%A8.xlsx");

    auto failed = Form("", "name=badColumn&page=xlsx");
    // The statement fails before a download is announced, so the client gets the usual JSON
    // envelope.
    EXPECT_FALSE(failed.HasHeader("Content-Disposition"));
    EXPECT_EQ(json::parse(failed.body)["errorNo"], 1);
}

TEST(Disposition, NoByteOfTheNameCanSplitTheHeader) {
    // A CR or LF copied into the value would end the header line and let the rest of the name pass
    // as another header.
    std::string d = api::AttachmentDisposition("a\r\nSet-Cookie: x=\"1\";.xlsx");
    EXPECT_EQ(d.find_first_of("\r\n"), std::string::npos);
    // Eight bytes become underscores in the plain name: CR, LF, the colon, the space, the equals
    // sign, two quotes and the semicolon. Hyphen and dot are kept.
    EXPECT_EQ(d, "attachment; filename=\"a__Set-Cookie__x__1__.xlsx\"; "
                 "filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D%221%22%3B.xlsx");
}

// --- check batch

TEST_F(Reads, ChecksAnswerTheLastRowOfEach) {
    json env = Envelope("/authdata/checkDates",
                        R"({"data":[{"sqlname":"checkRows"},{"sqlname":"checkNone"},)"
                        R"({"sqlname":"checkEcho","parammaps":{"a":"x","jwt_username":"eve"}}]})");
    EXPECT_EQ(env["msg"], "ok");
    // Answers keep the order of the request. checkRows yields A, B and C, and its last row is
    // reported; a check without rows has no "msg" key at all. Unlike in the reads above, the
    // jwt_username sent by the client is bound here, hence "eve".
    EXPECT_EQ(env["data"].dump(),
              R"([{"msg":{"v":"C"},"sqlname":"checkRows"},{"sqlname":"checkNone"},)"
              R"({"msg":{"a":"x","u":"eve"},"sqlname":"checkEcho"}])");
}

TEST_F(Reads, TheFirstFailingCheckEndsTheBatch) {
    json env = Envelope("/authdata/checkDates",
                        R"({"data":[{"sqlname":"checkRows"},{"sqlname":"badColumn"},{"sqlname":"checkBump"}]})", 500);
    EXPECT_EQ(env["code"], 500);
    EXPECT_EQ(env["msg"], "fail");
    // The data is the error text alone: the result of checkRows, which came before the failure, is
    // not returned.
    EXPECT_EQ(env["data"].get<std::string>().rfind("Error 1054: Unknown column 'nope'", 0), 0u) << env;
    // The third check never ran: the sequence is still at its start.
    json bump = Envelope("/authdata/checkDates", R"({"data":[{"sqlname":"checkBump"}]})");
    // Relies on this being the first draw from check_seq, so another test that runs checkBump
    // earlier would break it.
    EXPECT_EQ(bump["data"][0]["msg"]["n"], "1");

    // An unknown name is an error here, while a query answers it with null data. 1065 is the
    // database's code for an empty query.
    json missing = Envelope("/authdata/checkDates", R"({"data":[{"sqlname":"nothing"}]})", 500);
    EXPECT_EQ(missing["data"].get<std::string>().rfind("Error 1065", 0), 0u) << missing;
}

TEST_F(Reads, NoChecksAnswerAnEmptyList) {
    // A missing "data", an empty array and a value that is no array are treated alike: nothing to
    // check, and success.
    for (const char* body : {"{}", R"({"data":[]})", R"({"data":"x"})"}) {
        EXPECT_EQ(Post("/authdata/checkDates", body).body, R"({"code":200,"data":[],"msg":"ok"})") << body;
    }
}

}  // namespace
