// POST "/authdata/autogeneration" against the real server and MariaDB.
#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include "support/server_suite.hpp"

namespace {

// Posts plan requests to a running server over HTTP and checks the JSON answer, the rows left in
// MariaDB and the server's error output. Prepare stores two farms, Generate sends a body, and
// Count reads the outcome back as text. The tests share one database: farm 1 serves the sequential
// generation and farm 2 the parallel one, so neither disturbs the trip counts of the other.
class AutogenerationHttp : public testsupport::ServerSuite<AutogenerationHttp> {
public:
    static void Prepare() {
        // One mixer of 1000 kg and one pen with 1500 kg of main demand in shift 1.
        testsupport::SharedDatabase().Exec(
            "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'times', 1);"
            "INSERT INTO tmr (id, pastureid, tname, maxstirfeed, enable, tclassid) VALUES (11, 1, 'M1', 1000, 1, 1);"
            "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (101, 1, 'TMR1', '#111', 1);"
            "INSERT INTO bar (id, pastureid, bname) VALUES (201, 1, 'P1');"
            "INSERT INTO feedp (id, pastureid, barid, ftid) VALUES (1, 1, 201, 101);"
            "INSERT INTO fpdetail (id, pastureid, barid, ptid, times, weight) VALUES (301, 1, 201, 101, 1, 1500);"
            // Farm 2: 8000 kg for a mixer of 1000 kg, eight new trips in shift 1.
            "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (2, 'times', 1);"
            "INSERT INTO tmr (id, pastureid, tname, maxstirfeed, enable, tclassid) VALUES (12, 2, 'M2', 1000, 1, 1);"
            "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (102, 2, 'TMR2', '#222', 1);"
            "INSERT INTO bar (id, pastureid, bname) VALUES (202, 2, 'P2');"
            "INSERT INTO feedp (id, pastureid, barid, ftid) VALUES (2, 2, 202, 102);"
            "INSERT INTO fpdetail (id, pastureid, barid, ptid, times, weight) VALUES (302, 2, 202, 102, 1, 8000)");
    }

protected:
    // With withToken false the header helper gets an empty name in place of ann; NeedsAToken
    // relies on that being refused.
    static testsupport::HttpResponse Generate(const std::string& body, bool withToken = true,
                                              const std::string& path = "/authdata/autogeneration") {
        return Post(path, body, testsupport::TypeAndToken("application/json", withToken ? "ann" : ""));
    }
    // The value stays text, so expectations are strings, also for sums and for comparisons, which
    // MariaDB yields as 1 or 0.
    static std::string Count(const std::string& sql) { return Value(sql); }
};

TEST_F(AutogenerationHttp, GeneratesThePlanAndAnswersTrue) {
    auto r = Generate(R"({"pastureid":"1","type":0})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":true,"msg":"ok"})");
    // 1500 kg against 1000 kg: the first trip leaves 500, so the mixer goes a second time.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 1"), "2");
    EXPECT_EQ(Count("SELECT SUM(lweight) FROM lpplandtl1 WHERE pastureid = 1"), "1500");
    // The farm as a number, and no type: the lines are added to, nothing is left to add.
    r = Generate(R"({"pastureid":1})");
    EXPECT_EQ(r.body, R"({"code":200,"data":true,"msg":"ok"})");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 1"), "2");
    EXPECT_EQ(Count("SELECT SUM(lweight) FROM lpplandtl1 WHERE pastureid = 1"), "1500");
}

TEST_F(AutogenerationHttp, AFarmThatIsNoNumberAnswersFalse) {
    auto r = Generate(R"({"pastureid":"1 or 1=1"})");
    // A refused farm is still HTTP 200; the failure shows in data and msg.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"code":200,"data":false,"msg":"fail"})");
    // The answer carries no reason, so the test looks for it on the server's stderr, with the
    // value as it was sent.
    EXPECT_TRUE(TheServer().process->WaitForStderr("Autogeneration-error pastureid is not a whole number: 1 or 1=1"));
}

TEST_F(AutogenerationHttp, NeedsAToken) {
    auto r = Generate(R"({"pastureid":"1"})", false);
    // Fragments are compared instead of the whole body, which leaves the wording of the refusal
    // open.
    EXPECT_EQ(r.body.find("\"data\":true"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"code\":400"), std::string::npos) << r.body;
}

TEST_F(AutogenerationHttp, AMissingOrBlankFarmAnswersFalse) {
    for (const char* body : {"{}", R"({"pastureid":""})", R"({"pastureid":"  "})", R"({"pastureid":null})"}) {
        auto r = Generate(body);
        EXPECT_EQ(r.body, R"({"code":200,"data":false,"msg":"fail"})") << body;
    }
    // Three blanks follow the colon: one separates the value, two are the value itself, so this
    // matches the body with the blank farm.
    EXPECT_TRUE(TheServer().process->WaitForStderr("Autogeneration-error pastureid is not a whole number:   "));
    // Guards against a blank or null being read as number 0 and planned as farm 0.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 0"), "0");
}

TEST_F(AutogenerationHttp, GenerationsAndTripAddsInParallelNumberTripsApart) {
    constexpr int kEach = 16;
    std::vector<std::thread> threads;
    // Even threads generate and odd ones add a trip, so both ways of numbering compete for the
    // same shift.
    for (int i = 0; i < 2 * kEach; ++i) {
        threads.emplace_back([i] {
            // Each thread has its own client, so the requests can really overlap. Replies are not
            // examined here; the counts after the join decide.
            testsupport::HttpClient own(Port());
            testsupport::Headers h = testsupport::TypeAndToken();
            if (i % 2 == 0) {
                own.Request("POST", "/authdata/autogeneration", h, R"({"pastureid":"2","type":0})");
            } else {
                own.Request("POST", "/authdata/lpplan/add", h, R"({"parammaps":{"times":1,"pastureid":"2"}})");
            }
        });
    }
    for (auto& t : threads) t.join();
    // Two trips with the same sort would make the distinct count smaller than the row count.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM lpplan WHERE pastureid = 2 AND times = 1"),
              Count("SELECT COUNT(DISTINCT sort) FROM lpplan WHERE pastureid = 2 AND times = 1"));
    // Without a lower bound the equality would also hold for an empty shift, 0 against 0. The 16
    // trip adds alone must reach it.
    EXPECT_EQ(Count("SELECT COUNT(*) >= 16 FROM lpplan WHERE pastureid = 2 AND times = 1"), "1");
}

}  // namespace
