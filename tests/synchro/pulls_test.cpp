// The master-data pulls against a loopback stub of the outside service and the real MariaDB.
#include <gtest/gtest.h>

#include <string>

#include "core/id_worker.hpp"
#include "core/setting.hpp"
#include "restful/setup.hpp"
#include "support/db_values.hpp"
#include "support/stub_http_server.hpp"
#include "support/test_db.hpp"
#include "synchro/class_pulls.hpp"
#include "synchro/feed_pull.hpp"
#include "synchro/formula_pull.hpp"
#include "synchro/pen_pull.hpp"
#include "synchro/sync_log.hpp"

namespace {

using testsupport::StubReply;

// Calls the master-data pulls directly, with a stub in the place of the outside service, and
// compares the rows they leave in a real MariaDB. A test seeds rows, scripts the reply for a path,
// runs the pull and reads the rows back as joined text. A pull returns nothing when it succeeds or
// has nothing to do, and the failure text otherwise. The database lives for the whole suite and is
// not emptied between tests, so tests keep their rows apart by farm number. Stored procedures are
// shared too, so a test that replaces one affects those after it.
testsupport::TestDatabase& Db() {
    static testsupport::TestDatabase db("sync");
    return db;
}

class Pulls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Points the program's own database access at the database that Db() seeds and reads.
        restful::SQLInit(Db().Settings(), 1000, 10, false);
        // The id worker is a global, so one that already exists in this process is kept.
        if (!core::SnowIds) core::SnowIds = core::NewIdWorker(1);
    }
    // Each test has a new stub, so the address must be set again before a pull reads it.
    void SetUp() override { setting::ServerSetting.HOXELURL = stub.baseUrl(); }
    void Reply(std::string_view path, const std::string& body) {
        stub.Script(std::string(path), StubReply{200, body});
    }
    static void Exec(const std::string& sql) { Db().Exec(sql); }
    static std::string Value(const std::string& sql) { return testsupport::ScalarQuery(Db(), sql); }
    static std::vector<std::string> Column(const std::string& sql) { return testsupport::Column(Db(), sql); }

    testsupport::StubHttpServer stub;
};

TEST_F(Pulls, AskTheServiceWithTheFixedFarmNumber) {
    setting::ServerSetting.HOXELURL = stub.baseUrl() + "/";
    EXPECT_FALSE(synchro::GetMaterialCategory(1));
    auto seen = stub.Requests();
    ASSERT_EQ(seen.size(), 1u);
    // Plain concatenation: a base address ending in "/" doubles it.
    EXPECT_EQ(seen[0].line, "POST //hoxel-cow/api/tmr/getMaterialCategory HTTP/1.1");
    EXPECT_EQ(seen[0].body, R"({"farmId":4090})");
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].Header("charset"), "UTF-8");
}

TEST_F(Pulls, FeedClassesAreMadeOnceAndThenOnlyGetTheirCode) {
    Reply(synchro::kMaterialCategoryPath,
          R"({"status":0,"data":[{"feedclassName":"青贮","feedclassId":"7"},{"FEEDCLASSNAME":"干草","feedclassId":8}]})");
    EXPECT_FALSE(synchro::GetMaterialCategory(1));
    // The second class sends its id as a number, which is read as empty text. CONCAT_WS skips NULL
    // but keeps empty text, so the three bars after the name show that both code columns are empty
    // and not NULL.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', fcname, fccode, backup1, bigfeedclassid, bigfeedclassname, sort, enable) "
                     "FROM feedclass WHERE pastureid = 1 ORDER BY fcname"),
              (std::vector<std::string>{"干草|||3|精粗各半|0|1", "青贮|7|7|3|精粗各半|0|1"}));
    // Changes columns that the pull fills only when it makes a class. The second pull must leave
    // these edits alone and replace just fccode and backup1, here 7 by 9.
    Exec("UPDATE feedclass SET sort = 5, enable = 0, bigfeedclassname = 'x' WHERE pastureid = 1 AND fcname = '青贮'");
    Reply(synchro::kMaterialCategoryPath, R"({"status":0,"data":[{"feedclassName":"青贮","feedclassId":"9"}]})");
    EXPECT_FALSE(synchro::GetMaterialCategory(1));
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', fcname, fccode, backup1, bigfeedclassid, bigfeedclassname, sort, enable) "
                    "FROM feedclass WHERE pastureid = 1 AND fcname = '青贮'"),
              "青贮|9|9|3|x|5|0");

    Reply(synchro::kCowCategoryPath, R"({"status":0,"data":[{"cowClassCode":"A","cowClassName":"泌乳牛"}]})");
    EXPECT_FALSE(synchro::GetCowCategory(1));
    Reply(synchro::kCowCategoryPath, R"({"status":0,"data":[{"cowClassCode":"B","cowClassName":"泌乳牛"}]})");
    EXPECT_FALSE(synchro::GetCowCategory(1));
    // Unlike a feed class, a known cow class gets only its classcode replaced; backup1 keeps the
    // code it was made with, so B stands beside A.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', classname, classcode, backup1) FROM cowclass WHERE pastureid = 1"),
              (std::vector<std::string>{"泌乳牛|B|A"}));
}

// Pens of farm `farm`: P1 in use, P2 in use, P3 out of use, each with a
// feeding row on formula 10 (10 kg unlocked and 2 kg locked per head) and two shifts.
void PenFarm(int farm, int isLockCount) {
    std::string f = std::to_string(farm);
    std::string sql;
    for (int i = 1; i <= 3; ++i) {
        // The id is the farm number followed by the pen number, so P1 of farm 2 is 21. Tests use
        // these ids directly, and the same number serves for the pen and its feeding row.
        std::string id = f + std::to_string(i);
        sql += "INSERT INTO bar (id, pastureid, bname, enable) VALUES (" + id + ", " + f + ", 'P" + std::to_string(i) +
               "', " + (i == 3 ? "0" : "1") + ");";
        // The seeded values agree with each other: 10 cows at a ratio of 90 percent give a
        // ccountratio of 9.
        sql += "INSERT INTO feedp (id, pastureid, barid, ftid, ccount, ratio, ccountratio, supplyweight) VALUES (" +
               id + ", " + f + ", " + id + ", 10, 10, 90, 9, 20);";
        // The two shifts take 40 and 60 percent, so together they share out the pen's whole
        // weight.
        sql += "INSERT INTO fpdetail (pastureid, barid, times, tratio) VALUES (" + f + ", " + id + ", 1, 40), (" + f +
               ", " + id + ", 2, 60);";
    }
    sql += "INSERT INTO ftdetail (pastureid, ftid, fweight, islockcount) VALUES (" + f + ", 10, 10, 0), (" + f +
           ", 10, 2, 1);";
    // A negative value writes no option row, so that the rule for a missing option can be tested.
    if (isLockCount >= 0) {
        sql += "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (" + f + ", 'isLockCount', " +
               std::to_string(isLockCount) + ");";
    }
    Db().Exec(sql);
}

// Measured against PenFarm's pens, this reply leaves out P2 and adds P4. P3's cow count comes as
// text, and its ratio lacks the percent sign.
const char* kPens =
    R"({"status":0,"returnCode":"ok","data":[)"
    R"({"penId":"b1","penName":"P1","cowCount":20,"modifiedAt":"m1","ccountRatio":"50%"},)"
    R"({"penId":"b3","penName":"P3","cowCount":"30","modifiedAt":"m3","ccountRatio":"50"},)"
    R"({"penId":"b4","penName":"P4","cowCount":50,"modifiedAt":"m4","ccountRatio":"80%"}]})";

TEST_F(Pulls, PenPullKeepsUsersOutOfUseAndTakesNewPensIntoUse) {
    PenFarm(2, 1);
    synctest::LogFile log;
    Reply(synchro::kDormPath, kPens);
    EXPECT_FALSE(synchro::GetDormBar(2));
    // P1 in use and sent: 1; P2 in use, not sent: 0; P3 out of use, sent: 0; P4 new: 1.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', bname, enable, bcode, IFNULL(backup1, 'null'), IFNULL(backup2, 'null')) "
                     "FROM bar WHERE pastureid = 2 ORDER BY bname"),
              (std::vector<std::string>{"P1|1|b1||m1", "P2|0|||null", "P3|0|b3||m3", "P4|1|b4|b4|m4"}));
    // Known pens keep their ratio 90; a text cow count reads as 0; the new pen takes 80 %.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', barname, ccount, ratio, ccountratio) FROM feedp f JOIN bar b "
                     "ON b.id = f.barid WHERE f.pastureid = 2 ORDER BY bname"),
              (std::vector<std::string>{"P1|20|90|18", "|10|90|9", "P3|0|90|0", "P4|50|80|40"}));
    // P1: 10 × 18 + 2 × 20 = 220 kg, plus 20 of supplement.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', ftweight, feedweight) FROM feedp WHERE barid = 21"), "220|240");
    // The 240 kg are split 40 to 60 into 96 and 144. The supplement's share is 20 / 240 = 0.0833
    // in both shifts.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', weight, ROUND(ptsrate, 4), cowcount, ccountradio) FROM fpdetail "
                     "WHERE barid = 21 ORDER BY times"),
              (std::vector<std::string>{"96|0.0833|20|90", "144|0.0833|20|90"}));
    EXPECT_NE(log.Text().find("[GetDorm feedpData: [{\"penId\":\"b1\",\"penName\":\"P1\",\"cowCount\":20,"),
              std::string::npos)
        << log.Text();
    // P3 has no cows now: a zero feed weight leaves the supplement share NULL.
    Exec("UPDATE feedp SET supplyweight = 0 WHERE barid = 23");
    Reply(synchro::kDormPath, kPens);
    EXPECT_FALSE(synchro::GetDormBar(2));
    // The share is 0 / 0 here, which SQL gives as NULL. The first pull had left 20 / 20 = 1, so
    // the NULL also proves that an identical reply is worked through again: pens are not skipped
    // on an equal modifiedAt.
    EXPECT_EQ(Value("SELECT IFNULL(ptsrate, 'null') FROM fpdetail WHERE barid = 23 AND times = 1"), "null");
}

// A pen whose weight falls gives the difference back from its planned line,
// through the plan procedures that the pull calls.
TEST_F(Pulls, APenWhoseWeightFallsShrinksItsPlannedLine) {
    PenFarm(9, 1);
    // The planned line uses 150 kg of shift 1, more than the 88 kg that the pull will arrive at,
    // so 62 kg have to be given back.
    Exec("UPDATE fpdetail SET ptuse = 150 WHERE barid = 91 AND times = 1;"
         "INSERT INTO lpplan (id, pastureid, times, ftid, maxweight, sort) VALUES (9000, 9, 1, 10, 500, 1);"
         "INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, fpdid, fttype, lweight)"
         " SELECT 9001, 9, 9000, 91, id, 1, 150 FROM fpdetail WHERE barid = 91 AND times = 1");
    Reply(synchro::kDormPath, kPens);
    EXPECT_FALSE(synchro::GetDormBar(9));
    // 20 cows now: 96 kg in shift 1, of which 88 kg main (the rest is supplement).
    EXPECT_EQ(Value("SELECT ROUND(lweight, 2) = 88 FROM lpplandtl1 WHERE id = 9001"), "1");
    // The used weight must fall together with the planned line: 96 × (1 − 20 / 240) = 88.
    // Comparing inside SQL keeps the number of decimals in the column out of the expected text.
    EXPECT_EQ(Value("SELECT ROUND(ptuse, 2) = 88 FROM fpdetail WHERE barid = 91 AND times = 1"), "1");
}

TEST_F(Pulls, TheWeightRuleFollowsTheLockOption) {
    PenFarm(3, 0);
    // Farm 4 gets no option row, and its expected weight follows the same rule as option 1: the
    // locked 2 kg go by the real head count, not by the reduced one.
    PenFarm(4, -1);
    const char* one = R"({"status":0,"data":[{"penName":"P1","cowCount":50}]})";
    // With 50 cows sent, a ratio of 80 percent gives a ccountratio of 40. The two counts must
    // differ, or the weight rules would give the same result.
    Exec("UPDATE feedp SET ratio = 80 WHERE pastureid IN (3, 4)");
    Reply(synchro::kDormPath, one);
    // On a failure its text takes the place of "none" and shows in the test's output.
    EXPECT_EQ(synchro::GetDormBar(3).value_or("none"), "none");
    Reply(synchro::kDormPath, one);
    EXPECT_FALSE(synchro::GetDormBar(4));
    // ccountratio 40, ccount 50: option 0 gives 12 × 40; no option row 10 × 40 + 2 × 50.
    EXPECT_EQ(Value("SELECT ftweight FROM feedp WHERE barid = 31"), "480");
    EXPECT_EQ(Value("SELECT ftweight FROM feedp WHERE barid = 41"), "500");
}

TEST_F(Pulls, AnEmptyPenListPutsEveryPenOutOfUseAndAMalformedOneChangesNothing) {
    PenFarm(5, 1);
    // None of these may be mistaken for a farm without pens, or the whole farm would go out of
    // use. The refused reply with status 1 matters most, since its list is well formed and empty.
    for (const char* body : {R"({"status":"0","data":[]})", R"({"status":0})", R"({"status":0,"data":{}})",
                             "not json", R"({"status":1,"data":[]})", "[]"}) {
        Reply(synchro::kDormPath, body);
        EXPECT_FALSE(synchro::GetDormBar(5)) << body;
        EXPECT_EQ(Value("SELECT SUM(enable) FROM bar WHERE pastureid = 5"), "2") << body;
    }
    Reply(synchro::kDormPath, R"({"status":0,"data":[]})");
    EXPECT_FALSE(synchro::GetDormBar(5));
    EXPECT_EQ(Value("SELECT SUM(enable) FROM bar WHERE pastureid = 5"), "0");
    // Only the enable flag is cleared; the three feeding rows keep their 10 cows each.
    EXPECT_EQ(Value("SELECT SUM(ccount) FROM feedp WHERE pastureid = 5"), "30");
}

TEST_F(Pulls, AFailingProcedureRollsBackThePenPullWhole) {
    PenFarm(6, 1);
    Exec("DROP PROCEDURE updateLPPbyFPChange;"
         "CREATE PROCEDURE updateLPPbyFPChange(IN b BIGINT, IN p BIGINT) BEGIN "
         "IF b = 63 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no lines'; END IF; END");
    synctest::LogFile log;
    Reply(synchro::kDormPath, kPens);
    auto failure = synchro::GetDormBar(6);
    // Replaced before the first ASSERT, because a failed ASSERT leaves the test and the raising
    // procedure would stay. The new body is empty, so later pen pulls change no planned lines
    // through it; a test that needs that effect has to run earlier.
    Exec("DROP PROCEDURE updateLPPbyFPChange;"
         "CREATE PROCEDURE updateLPPbyFPChange(IN b BIGINT, IN p BIGINT) BEGIN END");
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, "Error 1644: no lines");
    EXPECT_EQ(Column("SELECT enable FROM bar WHERE pastureid = 6 ORDER BY bname"),
              (std::vector<std::string>{"1", "1", "0"}));
    // These are the seeded values: three pens with 10 cows each and no formula weight yet.
    EXPECT_EQ(Value("SELECT SUM(ccount) + SUM(ftweight) FROM feedp WHERE pastureid = 6"), "30");
    EXPECT_EQ(Value("SELECT SUM(weight) FROM fpdetail WHERE pastureid = 6"), "0");
    EXPECT_NE(log.Text().find("[tx.Begin 事务启动失败__error: Error 1644: no lines]"), std::string::npos)
        << log.Text();
}

TEST_F(Pulls, FeedsAreSkippedWhenUnchangedAndKeepWhatIsNotSent) {
    Exec("INSERT INTO feedclass (id, pastureid, fcname) VALUES (71, 7, '青贮');"
         "INSERT INTO feed (id, pastureid, fname, uprice, dry, allowratio, backup2) VALUES (70, 7, 'F0', 3, 0.4, 5, "
         "NULL), (71, 7, 'F1', 2, 0.3, 6, 'old')");
    // One feed for each way through the pull. F0 has a known class and full values, F1 sends
    // neither a usable dry matter nor a price and so keeps 0.3 and 2, and F2 is new, with "abc"
    // read as 0 and "2e1" as 20.
    const char* feeds = R"({"status":0,"data":[)"
                        R"({"fId":"x0","fName":"F0","feedclassName":"青贮","dryMatter":"0.35","price":"1.5","modifiedAt":"m"},)"
                        R"({"fId":"x1","fName":"F1","feedclassName":"无","dryMatter":"~","price":"","modifiedAt":"new"},)"
                        R"({"fId":"x2","fName":"F2","feedclassName":"无","dryMatter":"abc","price":"2e1","modifiedAt":"m"}]})";
    Reply(synchro::kMaterialPath, feeds);
    // The pull prints the name of each feed in the reply, so its output is captured and compared
    // as well.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(synchro::GetMaterial(7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "F0\nF1\nF2\n");
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', fname, feedcode, backup1, backup2, fclass, IFNULL(fclassid, 'null'), "
                     "uprice, dry, allowratio) FROM feed WHERE pastureid = 7 ORDER BY fname"),
              (std::vector<std::string>{"F0|x0|x0|m|青贮|71|1.5|0.35|5", "F1|x1|x1|new|无|null|2|0.3|6",
                                        "F2|x2|x2|m|无|null|20|0|0"}));
    // The history row holds what was sent, not what the feed keeps: F1 gets 0 and 0 here although
    // its feed row still has 2 and 0.3.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', n.fname, n.price, n.dry) FROM feednur n JOIN feed f ON f.id = n.fid "
                     "WHERE n.pastureid = 7 ORDER BY n.fname"),
              (std::vector<std::string>{"F0|1.5|0.35", "F1|0|0", "F2|20|0"}));
    // The old date marks the rows that exist now. The same reply must leave all three marked,
    // because each modifiedAt equals the stored backup2 and the feeds are skipped.
    Exec("UPDATE feednur SET fndate = '2020-01-01' WHERE pastureid = 7");
    Reply(synchro::kMaterialPath, feeds);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(synchro::GetMaterial(7));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Value("SELECT COUNT(*) FROM feednur WHERE pastureid = 7 AND fndate = '2020-01-01'"), "3");
}

TEST_F(Pulls, FormulasKeepStoredAutosecondsAndAreRedistributedAfterEveryLine) {
    Exec("CREATE TABLE proc_calls (n INT AUTO_INCREMENT PRIMARY KEY, ftid BIGINT, fttypeid INT, nlines INT);"
         "DROP PROCEDURE updateFPbyFTChange;"
         "CREATE PROCEDURE updateFPbyFTChange(IN f BIGINT, IN p BIGINT, IN t INT) "
         "INSERT INTO proc_calls (ftid, fttypeid, nlines) SELECT f, t, COUNT(*) FROM ftdetail WHERE ftid = f AND "
         "pastureid = p;"
         "INSERT INTO feed (id, pastureid, fname, backup1, allowratio) VALUES (81, 8, 'A', 'a', 1), (82, 8, 'B', 'b', "
         "2);"
         "INSERT INTO feedtemplet (id, pastureid, tname, fttypeid, backup2) VALUES (80, 8, 'T', 1, 'old');"
         "INSERT INTO ftdetail (pastureid, ftid, fname, autosecond, autosecondname) VALUES (8, 80, 'A', 2, '2')");
    // Line A sends 5 but has a stored autosecond of 2, which wins; B has no stored line and takes
    // the sent 5. C names an unknown feed and a weight that is no number, so it is stored with a
    // NULL fid and weight 0. Formula E is new and has no lines.
    const char* formulas =
        R"({"status":0,"data":[{"ftId":"t1","ftName":"T","modifiedAt":"m","feedList":[)"
        R"({"fId":"a","fName":"A","fodderWeight":"1.5","mixNo":"1","allowableError":"","autosecond":"5"},)"
        R"({"fId":"b","fName":"B","fodderWeight":"2","mixNo":"2","allowableError":"7","autosecond":"5"},)"
        R"({"fId":"z","fName":"C","fodderWeight":"x","mixNo":"3","allowableError":"","autosecond":""}]},)"
        R"({"ftId":"t2","ftName":"E","modifiedAt":"m","feedList":[]}]})";
    Reply(synchro::kFormulaPath, formulas);
    EXPECT_FALSE(synchro::GetFormula(8));
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', fname, IFNULL(fid, 'null'), fweight, sort, autosecond, autosecondname, "
                     "feedgroup) FROM ftdetail WHERE pastureid = 8 ORDER BY sort"),
              (std::vector<std::string>{"A|81|1.5|1|2|2|A", "B|82|2|2|5|5|B", "C|null|0|3|0||C"}));
    // An empty allowableError leaves A's ratio at 1, while the 7 sent for B replaces its 2.
    EXPECT_EQ(Column("SELECT allowratio FROM feed WHERE pastureid = 8 ORDER BY fname"),
              (std::vector<std::string>{"1", "7"}));
    // The counts 1, 2 and 3 show a call after each line rather than one at the end. Formula E has
    // no lines and so causes no call.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', ftid, fttypeid, nlines) FROM proc_calls ORDER BY n"),
              (std::vector<std::string>{"80|1|1", "80|1|2", "80|1|3"}));
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', tname, tcode, IFNULL(backup1, ''), backup2, fttypeid) FROM feedtemplet "
                     "WHERE pastureid = 8 ORDER BY tname"),
              (std::vector<std::string>{"E|t2|t2|m|1", "T|t1||m|1"}));
    EXPECT_EQ(Value("SELECT fttype FROM feedtemplet WHERE pastureid = 8 AND tname = 'E'"), "饲喂配方");
    // Unchanged now: nothing is written again.
    Exec("DELETE FROM proc_calls");
    Reply(synchro::kFormulaPath, formulas);
    EXPECT_FALSE(synchro::GetFormula(8));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM proc_calls"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM ftdetail WHERE pastureid = 8"), "3");
    // The recording procedure writes to proc_calls, so it has to go along with the table, or the
    // next formula pull would fail. An empty one takes its place because the pull still calls it.
    Exec("DROP TABLE proc_calls; DROP PROCEDURE updateFPbyFTChange;"
         "CREATE PROCEDURE updateFPbyFTChange(IN f BIGINT, IN p BIGINT, IN t INT) BEGIN END");
}

TEST_F(Pulls, APenSentInOtherCapitalsIsTheKnownPenAndGetsItsWeights) {
    PenFarm(11, 1);
    Exec("UPDATE bar SET bname = 'p1 ' WHERE id = 111");  // the key's collation: no case, no trailing blank
    Reply(synchro::kDormPath, kPens);
    EXPECT_FALSE(synchro::GetDormBar(11));
    // Four rows mean that "P1" was not added as a second pen. The stored spelling stays as it was,
    // and only the code and the flag follow the reply.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', bname, enable, bcode) FROM bar WHERE pastureid = 11 ORDER BY id"),
              (std::vector<std::string>{"p1 |1|b1", "P2|0|", "P3|0|b3", "P4|1|b4"}));
    // As for "P1" itself: 10 × 18 + 2 × 20 = 220 kg, plus 20 of supplement.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', ftweight, feedweight) FROM feedp WHERE barid = 111"), "220|240");
    EXPECT_EQ(Column("SELECT weight FROM fpdetail WHERE barid = 111 ORDER BY times"),
              (std::vector<std::string>{"96", "144"}));
}

TEST_F(Pulls, FeedsFromBeforeTheFirstPullTakeTheOutsideIdThatFormulaLinesUse) {
    // Covers the three states that backup1 can be in before a pull: empty, NULL and already
    // filled.
    Exec("INSERT INTO feed (id, pastureid, fname, backup1) VALUES (120, 12, 'Old', ''), (121, 12, 'Null', NULL), "
         "(122, 12, 'Own', 'own-id');"
         "INSERT INTO feedtemplet (id, pastureid, tname, fttypeid) VALUES (125, 12, 'T', 1)");
    Reply(synchro::kMaterialPath,
          R"({"status":0,"data":[{"fId":"o1","fName":"Old","feedclassName":"","dryMatter":"","price":"","modifiedAt":"m"},)"
          R"({"fId":"n1","fName":"Null","feedclassName":"","dryMatter":"","price":"","modifiedAt":"m"},)"
          R"({"fId":"w1","fName":"Own","feedclassName":"","dryMatter":"","price":"","modifiedAt":"m"}]})");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(synchro::GetMaterial(12));
    testing::internal::GetCapturedStdout();
    // The outside id fills backup1 where it was empty or NULL but does not replace one that is
    // there. feedcode takes the sent id in every case, so for "Own" the two now differ.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', fname, feedcode, backup1) FROM feed WHERE pastureid = 12 ORDER BY id"),
              (std::vector<std::string>{"Old|o1|o1", "Null|n1|n1", "Own|w1|own-id"}));
    Reply(synchro::kFormulaPath,
          R"({"status":0,"data":[{"ftId":"t1","ftName":"T","modifiedAt":"m","feedList":[)"
          R"({"fId":"o1","fName":"Old","fodderWeight":"1","mixNo":"1","allowableError":"","autosecond":""},)"
          R"({"fId":"own-id","fName":"Own","fodderWeight":"2","mixNo":"2","allowableError":"","autosecond":""}]}]})");
    EXPECT_FALSE(synchro::GetFormula(12));
    // Lines find their feed through backup1: "own-id" leads to feed 122 although that feed's
    // feedcode is w1, and o1 leads to 120 only because the material pull filled it in before.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', fname, IFNULL(fid, 'null')) FROM ftdetail WHERE pastureid = 12 ORDER BY sort"),
              (std::vector<std::string>{"Old|120", "Own|122"}));
}

}  // namespace
