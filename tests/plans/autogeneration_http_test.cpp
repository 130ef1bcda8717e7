// POST "/authdata/autogeneration" against the real server and MariaDB.
#include <gtest/gtest.h>

#include <ctime>

#include "support/server_suite.hpp"

namespace {

// Drives plan generation through HTTP and checks both the reply text and the rows it leaves in
// lpplan and lpplandtl1. Prepare supplies the farm, Generate posts a body with or without a token,
// and Count reads the result back from the database.
class AutogenerationHttp : public testsupport::ServerSuite<AutogenerationHttp> {
public:
    // The demand is larger than the mixer on purpose: 1500 kg against 1000 kg needs two loads,
    // which is why the tests expect two lpplan rows.
    static void Prepare() {
        // One mixer of 1000 kg and one pen with 1500 kg of main demand in shift 1.
        testsupport::SharedDatabase().Exec(
            "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'times', 1);"
            "INSERT INTO tmr (id, pastureid, tname, maxstirfeed, enable, tclassid) VALUES (11, 1, 'M1', 1000, 1, 1);"
            "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (101, 1, 'TMR1', '#111', 1);"
            "INSERT INTO bar (id, pastureid, bname) VALUES (201, 1, 'P1');"
            "INSERT INTO feedp (id, pastureid, barid, ftid) VALUES (1, 1, 201, 101);"
            "INSERT INTO fpdetail (id, pastureid, barid, ptid, times, weight) VALUES (301, 1, 201, 101, 1, 1500)");
    }

protected:
    static testsupport::HttpResponse Generate(const std::string& body, bool withToken = true) {
        return Post("/authdata/autogeneration", body, testsupport::TypeAndToken("application/json", withToken ? "ann" : ""));
    }
    // The value comes back as text, so expectations are written as "2" and not 2.
    static std::string Count(const std::string& sql) { return Value(sql); }
};

TEST_F(AutogenerationHttp, GeneratesThePlanAndAnswersTrue) {
    auto r = Generate(R"({"pastureid":"1","type":0})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":true,"msg":"ok"})");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 1"), "2");
    EXPECT_EQ(Count("SELECT SUM(lweight) FROM lpplandtl1 WHERE pastureid = 1"), "1500");
    // The farm as a number, and no type: the lines are added to, nothing is left to add.
    r = Generate(R"({"pastureid":1})");
    EXPECT_EQ(r.body, R"({"code":200,"data":true,"msg":"ok"})");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 1"), "2");
    // The total is still 1500, so a repeated request does not book the same demand twice.
    EXPECT_EQ(Count("SELECT SUM(lweight) FROM lpplandtl1 WHERE pastureid = 1"), "1500");
}

// The whole text has to be a number; its leading 1 is not taken as the farm. The reply keeps HTTP
// status 200, and data and msg carry the refusal.
TEST_F(AutogenerationHttp, AFarmThatIsNoNumberAnswersFalse) {
    auto r = Generate(R"({"pastureid":"1 or 1=1"})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":false,"msg":"fail"})");
    // The log line is written by another process, so the test waits for it.
    EXPECT_TRUE(TheServer().process->WaitForStderr("Autogeneration-error pastureid is not a whole number: 1 or 1=1"));
}

TEST_F(AutogenerationHttp, NeedsAToken) {
    auto r = Generate(R"({"pastureid":"1"})", false);
    EXPECT_EQ(r.body.find("\"data\":true"), std::string::npos) << r.body;
    // The refusal is looked for in the body, as code 400 there.
    EXPECT_NE(r.body.find("\"code\":400"), std::string::npos) << r.body;
}

}  // namespace
