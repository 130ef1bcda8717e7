// The judgement endpoints on the real server: requirement from the stored
// formulas against the supply of the installation's named statements.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "auth/token.hpp"
#include "support/http_client.hpp"
#include "support/ordered_json.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace {

using Json = nlohmann::ordered_json;

// The order here is the order of the slots in the judgement list: ClassWithoutFormulas reads
// list[i] under kKeys[i], so "cad" at index 13 has to meet slot 13. The same names become the
// nutrient columns of t_nurday, which makes a key spelled differently here a column the server
// does not find.
const char* kKeys[] = {"dry", "nm",  "nuint", "cp", "ca",       "p",       "nmd",    "cpd",    "fat",     "starch", "ndf",
                       "cndf", "adf", "cad",   "pd", "trans35f", "trans4f", "jcrate", "uprice", "upriced", "kprice"};

// The installation's data: day values of the rations per pen, the two factor
// rows of each day, the cow group of each pen.
std::string SetupSql() {
    std::string cols;
    for (const char* k : kKeys) {
        // The comma comes first because these columns are appended directly after the pen column.
        // Backquotes keep the names usable as they stand, and a key that a test leaves out stays
        // NULL in the table.
        cols += ", `";
        cols += k;
        cols += "` DECIMAL(12,3) DEFAULT NULL";
    }
    // The apisql rows bind the names sent as "name" and "name1" to SQL, with params listing one
    // source per placeholder in order. Statement nurday takes barid twice, once for the NULL test
    // and once for the comparison, so a request without a pen reads the rows of every pen on that
    // day. The ORDER BY seq of nurfactor decides which factor is the first and which the second.
    return "CREATE TABLE t_nurday (day DATE NOT NULL, pen VARCHAR(20) NOT NULL" + cols +
           ");"
           "CREATE TABLE t_factor (day DATE NOT NULL, seq INT NOT NULL, actualweightminus DECIMAL(12,3));"
           "CREATE TABLE t_group (barid VARCHAR(20) NOT NULL, Bigcowclass VARCHAR(50), Bw DOUBLE, Tem VARCHAR(20));"
           // The pens' milk records, as the reports keep them.
           "CREATE TABLE IF NOT EXISTS `barmilk` (`id` BIGINT NOT NULL AUTO_INCREMENT, `pastureid` BIGINT NOT NULL,"
           " `barid` BIGINT NOT NULL, `productdate` DATE NOT NULL, `product` DOUBLE DEFAULT 0, `cowsum` INT DEFAULT 0,"
           " `bigcowclass` VARCHAR(100) DEFAULT '', `cowclass` VARCHAR(100) DEFAULT NULL, PRIMARY KEY (`id`),"
           " KEY `idx_barmilk_pen_day` (`pastureid`, `barid`, `productdate`)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;"
           "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
           " ('nurday', 'SELECT * FROM t_nurday WHERE day = ? AND (? IS NULL OR pen = ?)', 'date, barid, barid', 1),"
           " ('nurfactor', 'SELECT actualweightminus FROM t_factor WHERE day = ? ORDER BY seq', 'date', 1),"
           " ('getbmdetaillist', 'SELECT Bigcowclass, Bw, Tem FROM t_group WHERE barid = ?', 'barid', 1)";
}

// Emptied before each test. The apisql table is left out on purpose: its rows are inserted once
// per suite, and clearing it would leave the later tests without their named statements.
const char* kTables[] = {"t_nurday", "t_factor", "t_group", "barmilk", "feedpdate", "tb_formula_d"};

// Runs each test as a real HTTP request against one server shared by the suite. A test inserts
// rows with Day, Factors or Pens, posts parameters through Data or Failure, which both go through
// Envelope, and compares the JSON that comes back. State between tests lives in the database, so
// SetUp clears the tables and puts the same formulas back.
class NurJudge : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The CREATE TABLE statements for the t_ tables have no IF NOT EXISTS, so a second run
        // while the server is up would fail on them.
        if (server_) return;
        // Tables and named statements go in before the server starts, so it never runs against a
        // database that lacks them.
        Exec(SetupSql());
        server_ = new testsupport::RunningServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        // Reset to null because SetUpTestSuite takes a non-null pointer as a running server.
        server_ = nullptr;
    }
    void SetUp() override {
        // Clearing happens before a test and not after it, so leftovers of an aborted test cannot
        // reach the next one.
        for (const char* t : kTables) Exec(std::string("DELETE FROM ") + t);
        // Class 泌乳牛: dry matter and energy from the body weight, a text row.
        Exec("INSERT INTO tb_formula_d (cowclass, nutrition, type, formula, note) VALUES"
             " ('泌乳牛', '干物质', 1, '22', NULL), ('泌乳牛', '能量', 1, '100', NULL),"
             " ('泌乳牛', '能量', 1, 'Math.pow(体重, 0.75) - Math.pow(体重, 0.75) + 50', NULL),"
             " ('泌乳牛', '粗蛋白', 1, '3300', NULL), ('泌乳牛', '说明', 0, '自由采食', 'fat'),"
             " ('干奶牛', '干物质', 1, '1 / 0', NULL)");
    }

    static const testsupport::TestDatabase& Db() { return testsupport::SharedDatabase(); }
    static void Exec(const std::string& sql) { Db().Exec(sql); }

    // A day's nutrient row of a pen: every key 0 but those given ("dry = 20, nm = 150").
    static void Day(const std::string& day, const std::string& pen, const std::string& set) {
        // The set text is pasted in as SQL assignments, so a caller may name several columns or
        // quote a value, as in dry = '20.000'.
        Exec("INSERT INTO t_nurday SET day = '" + day + "', pen = '" + pen + "', " + set);
    }
    // The h factor gets seq 1 and the s factor seq 2. The statement sorts by seq, so the first
    // weighs hprov and the second sprov: with dry 20, factors 0.9 and 1.1 give 18 and 22.
    static void Factors(const std::string& day, const std::string& h, const std::string& s) {
        Exec("INSERT INTO t_factor VALUES ('" + day + "', 1, " + h + "), ('" + day + "', 2, " + s + ")");
    }

    // Wraps parammaps, which must already be JSON text, into the request body and signs a new
    // token for the current time on each call.
    Json Envelope(const std::string& path, const std::string& parammaps) {
        testsupport::Headers h = {{"Content-Type", "application/json"},
                                  {"token", auth::GenerateToken("ann", "test-secret", std::time(nullptr))}};
        auto r = client_.Request("POST", "/authdata" + path, h, R"({"parammaps":)" + parammaps + "}");
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns Json.
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body);
    }
    Json Data(const std::string& path, const std::string& parammaps) {
        Json env = Envelope(path, parammaps);
        EXPECT_EQ(env["code"], 200) << env;
        return env["data"];
    }
    // The failure's text of an answer with reply code 500 (HTTP 200, "fail").
    std::string Failure(const std::string& path, const std::string& parammaps) {
        Json env = Envelope(path, parammaps);
        // A failed request also carries code 200 in its body; msg is what tells it from a success.
        EXPECT_EQ(env["code"], 200) << env;
        EXPECT_EQ(env["msg"], "fail") << env;
        // If data is not text, the whole envelope is returned, so the comparison in the test fails
        // with the full answer on show.
        return env["data"].is_string() ? env["data"].get<std::string>() : env.dump();
    }

    // The text in more goes in before the closing brace, so it has to begin with a comma, as in
    // ,"BW":600.
    static std::string Judge(const std::string& start, const std::string& stop, const std::string& more = "") {
        return R"({"name":"nurday","name1":"nurfactor","startTime":")" + start + R"(","stopTime":")" + stop + "\"" +
               more + "}";
    }

    static testsupport::RunningServer* server_;
    // Built anew for each test. The server pointer is already set by then, because GoogleTest runs
    // SetUpTestSuite before it constructs the first fixture.
    testsupport::HttpClient client_{static_cast<unsigned short>(server_->Port())};
};
testsupport::RunningServer* NurJudge::server_ = nullptr;

TEST_F(NurJudge, TwentyOneRowsOfRequirementAndSupply) {
    Day("2024-03-05", "9", "dry = 20, nm = 150, uprice = 31.5");
    Factors("2024-03-05", "0.9", "1.1");
    // Keys in any letter case fill the group.
    Json list = Data("/GETNurJudge", Judge("2024-03-05", "2024-03-05", R"(,"bigcowclass":"泌乳牛","BW":600)"));
    ASSERT_TRUE(list.is_array());
    // The size is asserted before slots are read by index, so a short list stops the test here.
    ASSERT_EQ(list.size(), 21u);
    for (size_t i = 0; i < 21; ++i) ASSERT_TRUE(list[i].is_object()) << i;
    // An ordered_json object compares its members in sequence, so the order of the keys is checked
    // along with the values.
    EXPECT_EQ(list[0], Json::parse(R"({"cowneed":22,"ftpro":20,"hprov":18,"sprov":22,"standard":"干物质（kg）"})"));
    EXPECT_EQ(list[1]["cowneed"], 150);
    EXPECT_EQ(list[1]["ftpro"], 150);
    EXPECT_EQ(list[1]["hprov"], 135);
    EXPECT_EQ(list[1]["sprov"], 165);
    EXPECT_EQ(list[2]["cowneed"], 47.801);
    // 3300 / 22 is 150 g per kg, which is 15 percent.
    EXPECT_EQ(list[7]["cowneed"], 15);     // cpd: 3300 g over 22 kg
    EXPECT_EQ(list[8]["cowneed"], "自由采食");  // a text row under its note
    EXPECT_TRUE(list[9]["cowneed"].is_null());  // no starch formula
    EXPECT_EQ(list[4]["standard"], " 钙（g）");
    EXPECT_EQ(list[13]["standard"], " 钙(%DM)");
    EXPECT_EQ(list[20]["standard"], "公斤奶成本(元)\t");
    EXPECT_EQ(list[18]["ftpro"], 31.5);
    EXPECT_EQ(list[18]["cowneed"], "");
}

// The mean divides by the days of the range and not by the days that have rows: four days of 20
// make 80, and 80 / 10 is 8. The weighted means follow the same rule, with 20 * 1 / 10 = 2 and 20
// * 2 / 10 = 4.
TEST_F(NurJudge, MeansCountEveryDayOfTheRange) {
    for (const char* d : {"2024-03-01", "2024-03-04", "2024-03-07", "2024-03-10"}) Day(d, "9", "dry = '20.000'");
    Factors("2024-03-01", "1", "2");
    Json list = Data("/GETNurJudge", Judge("2024-03-01", "2024-03-10"));
    EXPECT_EQ(list[0]["ftpro"], 8);
    EXPECT_EQ(list[0]["hprov"], 2);  // only the first day has factors
    EXPECT_EQ(list[0]["sprov"], 4);
    EXPECT_EQ(list[0]["cowneed"], nullptr);  // no class given: no formulas
}

// A day needs both factor rows. With one row, even hprov is 0 and not 18, while the plain mean
// stays 20.
TEST_F(NurJudge, OneFactorRowWeighsNothing) {
    Day("2024-03-05", "9", "dry = 20");
    Exec("INSERT INTO t_factor VALUES ('2024-03-05', 1, 0.9)");
    Json list = Data("/GETNurJudge", Judge("2024-03-05", "2024-03-05"));
    EXPECT_EQ(list[0]["ftpro"], 20);
    EXPECT_EQ(list[0]["hprov"], 0);
    EXPECT_EQ(list[0]["sprov"], 0);
}

TEST_F(NurJudge, DateRanges) {
    Day("2024-01-01", "9", "dry = 32");
    // Both ends count, so January 1 to February 1 is 32 days and 32 / 32 gives 1. One day more is
    // refused.
    Json list = Data("/GETNurJudge", Judge("2024-01-01", "2024-02-01"));
    EXPECT_EQ(list[0]["ftpro"], 1);  // 32 days
    EXPECT_EQ(Failure("/GETNurJudge", Judge("2024-01-01", "2024-02-02")), "日期范围过大");
    // Stop before start: no day runs, every slot null.
    list = Data("/GETNurJudge", Judge("2024-01-05", "2024-01-01"));
    ASSERT_EQ(list.size(), 21u);
    for (const auto& slot : list) EXPECT_TRUE(slot.is_null());
    // The start also lies after the stop here, yet the answer is the parse failure and not a list
    // of nulls.
    EXPECT_EQ(Failure("/GETNurJudge", Judge("2024-13-01", "2024-01-01")),
              "parsing time \"2024-13-01\": month out of range");
    // A missing startTime is reported the same way as an empty text.
    EXPECT_EQ(Failure("/GETNurJudge", R"({"name":"nurday","name1":"nurfactor","stopTime":"2024-01-01"})"),
              "parsing time \"\" as \"2006-01-02\": cannot parse \"\" as \"2006\"");
}

// The class has formulas, but a requirement alone does not fill a slot; without supply rows the
// whole slot is null.
TEST_F(NurJudge, NoSupplyRowsGiveNullSlots) {
    Json list = Data("/GETNurJudge", Judge("2024-03-01", "2024-03-03", R"(,"Bigcowclass":"泌乳牛")"));
    ASSERT_EQ(list.size(), 21u);
    for (const auto& slot : list) EXPECT_TRUE(slot.is_null());
}

TEST_F(NurJudge, ClassWithoutFormulas) {
    Day("2024-03-05", "9", "dry = 20");
    Json list = Data("/GETNurJudge", Judge("2024-03-05", "2024-03-05", R"(,"Bigcowclass":"后备牛")"));
    for (size_t i = 0; i < 21; ++i) {
        std::string key = kKeys[i];
        const Json& need = list[i]["cowneed"];
        // These five come out as 0 and not null when the class has no formulas. Over HTTP a client
        // therefore sees three kinds of empty requirement: 0 here, an empty text for the prices,
        // and null for the rest.
        if (key == "cpd" || key == "cad" || key == "pd" || key == "nuint" || key == "nmd") {
            EXPECT_EQ(need, 0) << key;
        } else if (key == "uprice" || key == "upriced" || key == "kprice") {
            EXPECT_EQ(need, "") << key;
        } else {
            EXPECT_TRUE(need.is_null()) << key;
        }
    }
}

TEST_F(NurJudge, SourceFiltersAndInfiniteValuesAreNull) {
    Day("2024-03-05", "9", "dry = 20");
    // Source keeps just the formulas of that nutrient. The energy sum is still 100 + 50, while dry
    // matter turns null and the nuint slot, left without it, turns 0.
    Json list = Data("/GETNurJudge", Judge("2024-03-05", "2024-03-05", R"(,"Bigcowclass":"泌乳牛","Source":"能量")"));
    EXPECT_TRUE(list[0]["cowneed"].is_null());
    EXPECT_EQ(list[1]["cowneed"], 150);
    EXPECT_EQ(list[2]["cowneed"], 0);  // no dry matter among the rows
    // A formula dividing by zero cannot be carried by JSON: null.
    list = Data("/GETNurJudge", Judge("2024-03-05", "2024-03-05", R"(,"Bigcowclass":"干奶牛")"));
    EXPECT_TRUE(list[0]["cowneed"].is_null());
    EXPECT_EQ(list[0]["ftpro"], 20);
}

TEST_F(NurJudge, UnknownStatementFails) {
    std::string text = Failure(
        "/GETNurJudge", R"({"name":"nosuch","name1":"nurfactor","startTime":"2024-03-05","stopTime":"2024-03-05"})");
    // 1065 is the number MariaDB gives for an empty query, so an unregistered name ends as a
    // database error and not as an empty list.
    EXPECT_NE(text.find("1065"), std::string::npos) << text;
}

// Farm 1, formula 101: pen 9 on every day, pen 10 only on the third day, pen
// 11 on the first; pen 12 had another formula.
void Pens() {
    // Farm 2 also has pen 10 under formula 101, on a day where farm 1 does not, which would show
    // up if the farm were ignored. Pen 11 has neither a group row nor nutrient rows in the tests.
    testsupport::SharedDatabase().Exec(
        "INSERT INTO feedpdate (id, pastureid, date, barid, barname, ftid, ccount) VALUES"
        " (1, 1, '2024-03-01', 9, 'P9', 101, 40), (1, 1, '2024-03-02', 9, 'P9', 101, 41),"
        " (1, 1, '2024-03-03', 9, 'P9', 101, 42), (2, 1, '2024-03-03', 10, 'P10', 101, 30),"
        " (3, 1, '2024-03-01', 11, 'P11', 101, 20), (4, 1, '2024-03-01', 12, 'P12', 102, 10),"
        " (2, 2, '2024-03-01', 10, 'P10', 101, 30);"
        "INSERT INTO barmilk (pastureid, barid, productdate, cowsum) VALUES"
        " (1, 9, '2024-02-20', 55), (1, 9, '2024-03-02', 60), (1, 9, '2024-03-09', 70), (1, 10, '2024-03-09', 80);"
        "INSERT INTO t_group VALUES ('9', '泌乳牛', 600, NULL), ('10', '泌乳牛', 500, NULL)");
}

std::string Report(const std::string& start, const std::string& stop, const std::string& ftid = "101") {
    // The ftid text is inserted without quotes, so it must read as a JSON number.
    return R"({"pastureid":1,"ftid":)" + ftid + R"(,"name":"nurday","name1":"nurfactor","startTime":")" + start +
           R"(","stopTime":")" + stop + "\"}";
}

TEST_F(NurJudge, ReportRowPerPenOverTheWholeRange) {
    Pens();
    Day("2024-03-01", "9", "dry = 30, nm = 90");
    Day("2024-03-01", "10", "dry = 12");  // before pen 10 had the formula: still in its range
    Factors("2024-03-01", "1", "2");
    // The request names no cow class, so the requirements of 22 and 150 come from the class in the
    // pen's group row.
    Json report = Data("/GETNurJudgeRport", Report("2024-03-01", "2024-03-03"));
    ASSERT_TRUE(report.is_array()) << report;
    ASSERT_EQ(report.size(), 3u) << report;

    const Json& p9 = report[0];
    EXPECT_EQ(p9["barid"], "9");
    EXPECT_EQ(p9["barname"], "P9");
    // Records of 55 (February 20) and 60 (March 2) both lie before the stop day, and the older one
    // is taken. Pen 10 has none that early and falls back to the count of its feedpdate row.
    EXPECT_EQ(p9["ccount"], 55);  // the oldest milk record on or before the stop day
    EXPECT_EQ(p9["dry-nur"], 22);
    // 30 over the three days of the range is 10, and the factors 1 and 2 of the first day make it
    // 10 and 20.
    EXPECT_EQ(p9["dry-FT"], 10);
    EXPECT_EQ(p9["dry-H"], 10);
    EXPECT_EQ(p9["dry-S"], 20);
    EXPECT_EQ(p9["nm-FT"], 30);
    EXPECT_EQ(p9["nm-nur"], 150);
    EXPECT_EQ(p9["kprice-nur"], "");
    EXPECT_TRUE(p9["starch-nur"].is_null());
    // Three pen fields, then four values (-nur, -FT, -H, -S) for each of the 21 keys.
    EXPECT_EQ(p9.size(), 3u + 21u * 4u);

    const Json& p10 = report[1];
    EXPECT_EQ(p10["barid"], "10");
    EXPECT_EQ(p10["ccount"], 30);  // its only milk record lies after the stop day
    EXPECT_EQ(p10["dry-FT"], 4);
    // A pen without any nutrient row gets an empty object.
    EXPECT_EQ(report[2], Json::object());
}

TEST_F(NurJudge, ReportFailuresAndNoPen) {
    Pens();
    // A formula that no pen has gives null data with a normal reply, neither an empty list nor a
    // failure.
    EXPECT_TRUE(Data("/GETNurJudgeRport", Report("2024-03-01", "2024-03-03", "999")).is_null());
    EXPECT_EQ(Failure("/GETNurJudgeRport", Report("2024-03-01", "2024-04-10")), "日期范围过大");
    // A group row that does not fit the record fails the report.
    Exec("UPDATE t_group SET Tem = 'warm' WHERE barid = '9'");
    Day("2024-03-01", "9", "dry = 30");
    std::string text = Failure("/GETNurJudgeRport", Report("2024-03-01", "2024-03-03"));
    EXPECT_NE(text.find("Nur.Tem"), std::string::npos) << text;
}

}  // namespace
