// The formula switch and the dry-matter records, on the real server and MariaDB.
#include <gtest/gtest.h>

#include "plans/terminal/sql_format.hpp"
#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// The text is a statement with a printf-like conversion; the result is what it becomes for the
// value 0.5.
struct FormatCase {
    std::string text;
    std::string result;  // empty: refused
};
class OneNumber : public ::testing::TestWithParam<FormatCase> {};
// An empty expected result stands for a refusal, which has to arrive as an exception.
TEST_P(OneNumber, PutsTheValueIntoItsOneConversion) {
    if (GetParam().result.empty()) {
        EXPECT_THROW(plans::FormatOneNumber(GetParam().text, 0.5), std::exception) << GetParam().text;
    } else {
        EXPECT_EQ(plans::FormatOneNumber(GetParam().text, 0.5), GetParam().result);
    }
}
// A text must hold exactly one numeric conversion: none, two, %s, %n and a lone % are refused. %%
// does not count and shrinks to %, while ? stays for the later parameter binding.
INSTANTIATE_TEST_SUITE_P(Cases, OneNumber,
                         ::testing::Values(FormatCase{"SET a = %f WHERE b = ?", "SET a = 0.500000 WHERE b = ?"},
                                           FormatCase{"SET a = %.2f", "SET a = 0.50"},
                                           FormatCase{"SET a = %v", "SET a = 0.5"},
                                           FormatCase{"LIKE '10%%' AND a = %g", "LIKE '10%' AND a = 0.5"},
                                           FormatCase{"SET a = 1", ""}, FormatCase{"SET a = %f, b = %f", ""},
                                           FormatCase{"SET a = %s", ""}, FormatCase{"SET a = %n", ""},
                                           FormatCase{"SET a = %", ""}));

class FormulaEndpoints : public testsupport::ServerSuite<FormulaEndpoints> {
public:
    // Pens 11 and 12 share formula 5 and so form one group; pen 13 has formula 6. Of formula 5's
    // feeds only 100 brings dry matter (0.5): 101 has NULL and 102 has no row. The tests share
    // these tables and see each other's writes.
    static void Prepare() {
        // insertFtdry has six placeholders but names five parameters; the computed weight fills
        // the sixth. updateFtdry takes it through %.2f instead, so there it is rounded to two
        // decimals.
        testsupport::SharedDatabase().Exec(
            "INSERT INTO feedtemplet (id, pastureid, tname, enable) VALUES (7, 1, 'a', 1), (8, 2, 'b', 1), (9, 1, 'c', 1);"
            "INSERT INTO feedp (pastureid, barid, ftid) VALUES (1, 11, 5), (1, 12, 5), (1, 13, 6);"
            "INSERT INTO ftdetail (pastureid, ftid, fid) VALUES (1, 5, 100), (1, 5, 101), (1, 5, 102);"
            "INSERT INTO feednur (pastureid, fid, dry) VALUES (1, 100, 0.5), (1, 101, NULL);"
            "INSERT INTO ftdry (pastureid, barid, times, operatetime, actweight) VALUES "
            "(1, 11, 1, '2099-02-01', 0.48), (1, 12, 1, '2099-02-01', 0.52), (1, 11, 1, '2099-01-20', 9),"
            "(1, 11, 2, '2099-02-05', 100), (1, 13, 1, '2099-02-04', 50);"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('insertFtdry', 'INSERT INTO ftdry (pastureid, barid, times, operatetime, freshweight, actweight) "
            "VALUES (?, ?, ?, ?, ?, ?)', 'pastureid,barid,times,operatetime,freshweight', 1),"
            "('updateFtdry', 'UPDATE ftdry SET actweight = %.2f WHERE pastureid = ? AND barid = ? AND operatetime = ?',"
            " 'pastureid,barid,operatetime', 1);");
    }

protected:
    static json Ask(const std::string& path, const std::string& body) { return Parsed(path, body, testsupport::TokenOnly()); }
};

// Blanks around an id are accepted, and formulas 7 and 8 belong to different farms. An empty entry
// as in "9,,7" refuses the whole list, so formula 9 stays enabled.
TEST_F(FormulaEndpoints, EnableSwitchByIdsOfAnyFarm) {
    json r = Ask("/authdata/feedtemplet/enable", R"({"parammaps":{"id":"7, 8","enable":0}})");
    EXPECT_EQ(r["data"], true) << r.dump();
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(enable ORDER BY id) FROM feedtemplet"), "0,0,1");
    r = Ask("/authdata/feedtemplet/enable", R"({"parammaps":{"id":"9,,7","enable":0}})");
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_EQ(Value("SELECT enable FROM feedtemplet WHERE id = 9"), "1");
}

TEST_F(FormulaEndpoints, FirstRecordFromTheFeedsLaterFromTheEarlierAverage) {
    // Pen 11 on 2099-01-10: nothing earlier in its group, so 10 kg times the feeds' dry matter (0.5 + 0).
    json r = Ask("/authdata/ftdry/add", R"({"name":"insertFtdry","parammaps":{"pastureid":"1","barid":"11",
        "times":3,"operatetime":"2099-01-10","freshweight":10}})");
    EXPECT_EQ(r["code"], 200) << r.dump();
    EXPECT_EQ(r["data"]["RowsAffected"], 1);
    // Pen 11's other records are all dated later than 2099-01-10, so none counts as earlier: 10 *
    // (0.5 + 0) = 5.
    EXPECT_EQ(Value("SELECT actweight FROM ftdry WHERE barid = 11 AND operatetime = '2099-01-10'"), "5.0000");

    // Pen 12 on 2099-02-05: the group's latest earlier day is 2099-02-01 (0.48 and 0.52); the
    // record of that same day, and the pen of another formula, do not count.
    r = Ask("/authdata/ftdry/add", R"({"name":"insertFtdry","parammaps":{"pastureid":"1","barid":"12",
        "times":1,"operatetime":"2099-02-05","freshweight":10}})");
    // The average of the earlier day, (0.48 + 0.52) / 2 = 0.5, is stored as it is, without
    // multiplying by the fresh weight of 10. The older record of 9 from 2099-01-20 is passed over.
    EXPECT_EQ(Value("SELECT actweight FROM ftdry WHERE barid = 12 AND operatetime = '2099-02-05'"), "0.5000");

    Ask("/authdata/ftdry/add", R"({"name":"insertFtdry","parammaps":{"pastureid":"1","barid":"13",
        "times":1,"operatetime":"2099-02-06","freshweight":10}})");
    // Pen 13 is alone in its group, so its single earlier record of 50 is the average.
    EXPECT_EQ(Value("SELECT actweight FROM ftdry WHERE barid = 13 AND operatetime = '2099-02-06'"), "50.0000");
}

// This relies on the 0.5 that the preceding test stored for pen 12 on 2099-02-05; run by itself it
// would find another average. With it, (100 + 0.5) / 2 = 50.25.
TEST_F(FormulaEndpoints, UpdateTakesTheWeightIntoItsFormatText) {
    testsupport::SharedDatabase().Exec(
        "INSERT INTO ftdry (pastureid, barid, times, operatetime, actweight) VALUES (1, 12, 1, '2099-03-01', 0)");
    json r = Ask("/authdata/ftdry/add", R"({"name":"updateFtdry","parammaps":{"pastureid":"1","barid":"12",
        "operatetime":"2099-03-01"}})");
    EXPECT_EQ(r["code"], 200) << r.dump();
    // The latest earlier day of the group is now 2099-02-05 (100 and 0.5).
    EXPECT_EQ(Value("SELECT actweight FROM ftdry WHERE barid = 12 AND operatetime = '2099-03-01'"), "50.2500");
    // A statement name that is not registered is no failure: the answer is "ok" with null data.
    EXPECT_EQ(Ask("/authdata/ftdry/add", R"({"name":"nope"})").dump(), R"({"code":200,"data":null,"msg":"ok"})");
}

}  // namespace
