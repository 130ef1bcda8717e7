// The spreadsheet import against the real server and MariaDB, with workbooks
// written at test time.
#include <gtest/gtest.h>

#include <ctime>

#include "support/json.hpp"
#include "support/server_suite.hpp"
#include "support/xlsx_files.hpp"

namespace {

using nlohmann::json;
using testsupport::SheetBytes;
using Sheet = std::vector<std::vector<std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Written here without the two dashes that start each delimiter line in the body. The text must
// not occur in any field or file sent.
const char kBoundary[] = "----tmr-import-7f3a";

// Builds the form body by hand: the fields in the given order, then the file part, then the
// closing delimiter with its two extra dashes. A null `file` leaves the file part out, which is
// how the missing upload is tested.
std::string Multipart(const Fields& fields, const std::string* file) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
        body += value + "\r\n";
    }
    if (file) {
        body += std::string("--") + kBoundary +
                "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"feeds.xlsx\"\r\n"
                "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\r\n\r\n";
        body += *file + "\r\n";
    }
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

// The current day in the local zone as YYYY-MM-DD, which is what an empty date cell is expected to
// turn into.
std::string Today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

// Send writes a workbook and passes it to Import, which wraps it in a form and posts it. The
// tables and stored statements are made in Prepare, and SetUp empties only the data tables, so
// each test finds the same statements and no rows.
class ImportExcel : public testsupport::ServerSuite<ImportExcel> {
public:
    static void Prepare() {
        // The params text names the value for each question mark in order, with uneven blanks and
        // capitals on purpose of the cases below. The unique name lets a repeated row fail in the
        // database. imp_check answers a row each time, with an empty msg when it has no objection,
        // while imp_cn answers no row at all unless the name is 'cn'.
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE imp (id BIGINT PRIMARY KEY, pastureid VARCHAR(20), name VARCHAR(50) UNIQUE, day DATE,"
            " kg DOUBLE, who VARCHAR(50));"
            "CREATE TABLE imp_log (name VARCHAR(50));"
            // Without a log flush at each row's commit, 10,000 rows import quickly.
            "CREATE TABLE bulk (n INT) ENGINE=MEMORY;"
            "INSERT INTO apisql (sqlname, sqlstr, params) VALUES"
            "('imp_insert', 'INSERT INTO imp (id, pastureid, name, day, kg, who) VALUES (?, ?, ?, ?, ?, ?)',"
            "  'snowid, PastureID , name, day,kg, JWT_UserName'),"
            "('imp_log', 'INSERT INTO imp_log (name) VALUES (?)', 'name'),"
            "('imp_check', 'SELECT CASE WHEN ? = ''bad'' THEN ''rejected by check'' ELSE '''' END AS msg', 'name'),"
            "('imp_cn', 'SELECT ''名称不可用'' AS msg FROM DUAL WHERE ? = ''cn''', 'name'),"
            "('imp_bulk', 'INSERT INTO bulk (n) VALUES (?)', 'n');");
    }
    // As in the shipped settings: the statements come from the cache filled at start.
    static testsupport::ProgramDir::Settings Overrides() { return {{"database", {{"CacheApiSql", "true"}}}}; }

protected:
    void SetUp() override { testsupport::SharedDatabase().Exec("DELETE FROM imp; DELETE FROM imp_log; DELETE FROM bulk;"); }

    // The whole reply envelope.
    static json Import(const Fields& fields, const std::string* file, const std::string& query = "") {
        return Envelope("/authdata/ImportExcel" + query, Multipart(fields, file), 200,
                        testsupport::TypeAndToken(std::string("multipart/form-data; boundary=") + kBoundary));
    }
    // The workbook's sheet is called "Sheet1" whatever is asked for; `sheetName` only sets the
    // form field, so another value requests a sheet that does not exist.
    static json Send(const Sheet& sheet, const Fields& more = {}, const std::string& sheetName = "Sheet1") {
        std::string file = SheetBytes("Sheet1", sheet);
        Fields fields = {{"sheetname", sheetName}};
        fields.insert(fields.end(), more.begin(), more.end());
        return Import(fields, &file);
    }
};

// The form that most closely matches a real import of table imp: its statement, a farm id from the
// form and one column for each kind of check.
const Fields kFeedFields = {{"name", "imp_insert"},
                            {"pastureid", "7"},
                            {"requiredParams", "name"},
                            {"dateParams", "day"},
                            {"numParams", "kg"}};

// Eight data rows follow the header: three are stored and five fail, each in its own way, without
// stopping the rows after them.
TEST_F(ImportExcel, ChecksAndImportsRowByRow) {
    json reply = Send(
        {
            {"name", "day", "kg", "pastureid"},
            {"hay", "=45000", "=12.5", "99"},    // a day number; the form's pastureid wins
            {"corn", "2023/03/15", "1e3"},       // another layout; 1e3 stays as written
            {"silage", "", "", "99"},            // empty date: today; empty number: 0
            {"", "2023-03-15", "1"},             // required
            {"barley", "2023-02-30", "1"},       // bad date, reported first
            {"oats", "2023-03-15", "-1"},        // negative
            {"", "2023-3-15", "abc"},            // only the first failure counts
            {"hay", "2023-03-15", "2"},          // a duplicate name: the statement fails
        },
        kFeedFields);
    EXPECT_EQ(reply["msg"], "ok") << reply.dump();
    EXPECT_EQ(reply["data"]["success"], 3);
    EXPECT_EQ(reply["data"]["err_count"], 5);
    json result = reply["data"]["result"];
    ASSERT_EQ(result.size(), 5u) << reply.dump();
    // The row has three cells under a header of four, so the reported object has no pastureid key.
    EXPECT_EQ(result[0], (json{{"name", ""}, {"day", "2023-03-15"}, {"kg", "1"}, {"error_msg", "name 未填或格式错误"}}));
    EXPECT_EQ(result[1], (json{{"name", "barley"}, {"day", "2023-02-30"}, {"kg", "1"}, {"error_msg", "day 格式错误"}}));
    EXPECT_EQ(result[2]["error_msg"], "kg 为数值类型且不可为负数");
    EXPECT_EQ(result[3]["error_msg"], "day 格式错误");
    // A row refused by its statement carries an "input" key, which the rows refused by the checks
    // above do not have.
    EXPECT_EQ(result[4]["input"], "");
    // The reported text names the key but not the repeated value "hay".
    EXPECT_EQ(result[4]["error_msg"], "Duplicate entry :name'") << result[4].dump();

    // Sorting by id gives the sheet's order, so the ids must grow from row to row. The 99 in the
    // sheet loses to the form's 7, and the text "1e3" reads back as 1000 from the DOUBLE column.
    // CONCAT_WS skips NULL, so a column left unset would show as a missing part.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', pastureid, name, day, kg, who) FROM imp ORDER BY id"),
              (std::vector<std::string>{"7|hay|2023-03-15|12.5|ann", "7|corn|2023-03-15|1000|ann",
                                        "7|silage|" + Today() + "|0|ann"}));
    // Each row's id came from the id worker.
    EXPECT_EQ(Column("SELECT COUNT(DISTINCT id) FROM imp WHERE id > 1000000000000"), (std::vector<std::string>{"3"}));
}

// With date1904 set, 43538 means 43538 + 1462 = 45000 in the usual count, which is 2023-03-15. The
// date cell holds ISO text instead, and its day is taken as written, so the workbook's date system
// must not move it.
TEST_F(ImportExcel, DatesOfAMacWorkbookAndDateCells) {
    // Day numbers from 1904-01-01, and date cells as browser-side writers make them.
    std::string file = testsupport::ZipBytes({
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><workbookPr date1904="1"/>)"
                            R"(<sheets><sheet name="Sheet1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>name</t></is></c><c t="inlineStr"><is><t>day</t></is></c></row>)"
         R"(<row><c t="inlineStr"><is><t>mac</t></is></c><c><v>43538</v></c></row>)"
         R"(<row><c t="inlineStr"><is><t>cell</t></is></c><c t="d"><v>2023-03-16T00:00:00.000Z</v></c></row>)"
         R"(</sheetData></worksheet>)"},
    });
    // kg is listed although the sheet has no such column: the number check fills it with 0, which
    // gives the statement's kg placeholder a value.
    json reply = Import({{"sheetname", "Sheet1"}, {"name", "imp_insert"}, {"pastureid", "7"}, {"dateParams", "day"}, {"numParams", "kg"}},
                        &file);
    EXPECT_EQ(reply["data"]["success"], 2) << reply.dump();
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', name, day) FROM imp ORDER BY name"),
              (std::vector<std::string>{"cell|2023-03-16", "mac|2023-03-15"}));
}

// The statements of a row run in the listed order, so imp_log has already inserted "bad" and "cn"
// when a later statement answers with a msg. Both inserts must be undone, while "first", done
// before them, and "last", done after, stay.
TEST_F(ImportExcel, AnsweredMsgRollsBackTheRowAndKeepsEarlierRows) {
    Fields fields = {{"name", " imp_l og , imp_check,imp_cn"}};  // blanks inside names are removed
    json reply = Send({{"name"}, {"first"}, {"bad"}, {"cn"}, {"last"}}, fields);
    EXPECT_EQ(reply["data"]["success"], 2) << reply.dump();
    ASSERT_EQ(reply["data"]["result"].size(), 2u);
    EXPECT_EQ(reply["data"]["result"][0], (json{{"name", "bad"}, {"input", ""}, {"error_msg", "rejected by check"}}));
    // imp_cn returns no row for the other names, and that counts as no objection, just as an empty
    // msg does.
    EXPECT_EQ(reply["data"]["result"][1]["error_msg"], "名称不可用");
    EXPECT_EQ(Column("SELECT name FROM imp_log ORDER BY name"), (std::vector<std::string>{"first", "last"}));
}

// The first statement exists and could insert its row; the unknown second one must fail the row as
// a whole and leave nothing in imp_log.
TEST_F(ImportExcel, UnknownStatementFailsEveryRow) {
    json reply = Send({{"name"}, {"a"}}, {{"name", "imp_log,no_such_statement"}});
    EXPECT_EQ(reply["data"]["success"], 0);
    // An unknown name is reported with the text that MariaDB gives for an empty query.
    EXPECT_EQ(reply["data"]["result"][0]["error_msg"], "Error 1065: Query was empty") << reply.dump();
    EXPECT_TRUE(Column("SELECT name FROM imp_log").empty());
}

TEST_F(ImportExcel, AtMostTenThousandRowsWithTheHeader) {
    Sheet sheet = {{"n"}};
    // With the header the sheet has 12,000 rows.
    for (int i = 1; i <= 11999; ++i) sheet.push_back({"=" + std::to_string(i)});
    json reply = Send(sheet, {{"name", "imp_bulk"}, {"numParams", "n"}});
    // The limit of 10,000 includes the header, so 9,999 data rows go in. The 2,000 beyond it are
    // dropped without being counted as errors.
    EXPECT_EQ(reply["data"], (json{{"err_count", 0}, {"result", json::array()}, {"success", 9999}}));
    // Count and maximum are both 9999, so it is the first rows of the sheet that were kept, with
    // none skipped.
    EXPECT_EQ(Column("SELECT CONCAT(COUNT(*), '|', MAX(n)) FROM bulk"), (std::vector<std::string>{"9999|9999"}));
}

// A form larger than the 16 MiB of a JSON body still comes in whole.
TEST_F(ImportExcel, FormBeyondTheJsonLimitIsRead) {
    Fields more = kFeedFields;
    // 17 << 20 is 17,825,792 bytes, past the 16,777,216 of the JSON limit before the file is even
    // added.
    more.emplace_back("padding", std::string(17u << 20, 'p'));
    json reply = Send({{"name", "day", "kg"}, {"hay", "2023-03-15", "1"}}, more);
    // The dump is cut so that a failure does not flood the test log.
    EXPECT_EQ(reply["msg"], "ok") << reply.dump().substr(0, 300);
    EXPECT_EQ(reply["data"]["success"], 1);
}

TEST_F(ImportExcel, NothingToImport) {
    // An import with no rows is a success with zero counts, not an error.
    json empty = {{"err_count", 0}, {"result", json::array()}, {"success", 0}};
    EXPECT_EQ(Send({{"name", "day"}}, kFeedFields)["data"], empty);              // header only
    EXPECT_EQ(Send({{"name"}, {"hay"}}, kFeedFields, "Other")["data"], empty);   // no such sheet
    EXPECT_EQ(Send({}, kFeedFields)["data"], empty);                            // no rows at all
    EXPECT_TRUE(Column("SELECT name FROM imp").empty());
}

// `name` is sent twice, and the query's value must win: had the form's been used, the row would
// have failed on an unknown statement.
TEST_F(ImportExcel, QueryStringFieldsComeFirst) {
    std::string file = SheetBytes("Sheet1", {{"name"}, {"q"}});
    json reply = Import({{"sheetname", "Sheet1"}, {"name", "no_such_statement"}}, &file, "?name=imp_log");
    EXPECT_EQ(reply["data"]["success"], 1) << reply.dump();
    EXPECT_EQ(Column("SELECT name FROM imp_log"), (std::vector<std::string>{"q"}));
}

TEST_F(ImportExcel, AWorkbookBombIsRefusedWithAClearError) {
    // Thirty million cells of four bytes are 120,000,000 bytes, still under the default entry cap
    // of 134,217,728, so it is the column check that has to stop this sheet. Repeated text like
    // this packs into a small upload.
    std::string bomb = testsupport::SheetBomb("<c/>", 30'000'000);
    json reply = Import({{"sheetname", "Sheet1"}, {"name", "imp_log"}}, &bomb);
    EXPECT_EQ(reply["msg"], "fail") << reply.dump();
    EXPECT_EQ(reply["data"], "xlsx sheet Sheet1 has a cell beyond the last column");
    EXPECT_TRUE(Column("SELECT name FROM imp_log").empty());
}

TEST_F(ImportExcel, UnusableUploads) {
    std::string notWorkbook = "name,kg\nhay,1\n";
    json reply = Import({{"sheetname", "Sheet1"}, {"name", "imp_log"}}, &notWorkbook);
    EXPECT_EQ(reply["code"], 200);
    EXPECT_EQ(reply["msg"], "fail");
    // rfind with position 0 tests for a prefix. Only the start is compared because libzip's own
    // wording follows it.
    EXPECT_EQ(reply["data"].get<std::string>().rfind("not an xlsx workbook", 0), 0u) << reply.dump();

    // With no file part the form is valid but has nothing to open.
    reply = Import({{"sheetname", "Sheet1"}, {"name", "imp_log"}}, nullptr);
    EXPECT_EQ(reply["msg"], "fail");
    EXPECT_EQ(reply["data"], "http: no such file");

    // A JSON body in place of a form must also get status 200 with a failing envelope.
    auto r = Post("/authdata/ImportExcel", "{}");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"msg\":\"fail\""), std::string::npos) << r.body;
    EXPECT_TRUE(Column("SELECT name FROM imp_log").empty());
}

}  // namespace
