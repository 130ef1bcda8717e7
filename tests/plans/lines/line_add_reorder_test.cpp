// Line add, move and block reorder on the real server, base and day plans.
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "line_edit_env.hpp"

namespace {

using linetest::Column;
using linetest::Everything;
using linetest::Exec;
using linetest::json;
using linetest::LineEdit;
using linetest::Lines;
using linetest::Strings;
using linetest::Used;

// Trip 9001 in unloading order: 1 (mixer 11), 2 and 3 (mixer 12, equal sorts), 4 (mixer 13, 0 kg), 5 (mixer 99).
const Strings kTrip = {"1|1|11|800", "2|2|12|200", "3|2|12|100", "4|3|13|0", "5|4|99|50"};

// Puts a fragment of JSON members into a request for trip 9001 of farm 1. The fragment is pasted
// in as it stands, so it needs its own quotes and no comma at either end.
std::string Add(const std::string& params) {
    return R"({"parammaps":{"lppid":"9001","pastureid":"1",)" + params + "}}";
}

TEST_F(LineEdit, AddOfALineOnItsOwnMixerWritesNothing) {
    const Strings before = Everything();
    Ok("/lpplandtl/add", Add(R"("id":2,"tmrid":"12","tmrname":"M2","barid":"202","lweight":"5")"));
    EXPECT_EQ(Everything(), before);
}

TEST_F(LineEdit, MoveToAnotherMixerLandsBeforeItsBlock) {
    Ok("/lpplandtl/add", Add(R"("id":"1","tmrid":13,"tmrname":"M3","barid":"201","lweight":"5")"));
    EXPECT_EQ(Lines("lppid = 9001"), (Strings{"1|3|13|800", "2|1|12|200", "3|2|12|100", "4|4|13|0", "5|6|99|50"}));
    EXPECT_EQ(Column("SELECT tmrname FROM lpplandtl1 WHERE id = 1"), (Strings{"M3"}));
    EXPECT_EQ(Used()[0], "301|800|100");
}

TEST_F(LineEdit, MoveToAMixerWithoutLinesGoesToTheFront) {
    Ok("/lpplandtl/add", Add(R"("id":"3","tmrid":"14","tmrname":"M4")"));
    EXPECT_EQ(Lines("lppid = 9001"), (Strings{"1|2|11|800", "2|3|12|200", "3|1|14|100", "4|4|13|0", "5|5|99|50"}));
}

TEST_F(LineEdit, WeightAddLandsOnThePensLineOfAnotherMixer) {
    const Strings used = Used();
    Ok("/lpplandtl/add", Add(R"("id":"","tmrid":"11","tmrname":"M1","barid":202,"lweight":"25.5")"));
    EXPECT_EQ(Lines("lppid = 9001"), (Strings{"1|1|11|800", "2|2|12|225.5", "3|2|12|100", "4|3|13|0", "5|4|99|50"}));
    EXPECT_EQ(Used(), used);
}

// Has no id and names a pen that is not yet on the trip, which makes the request an insert. The
// empty cowcount must be stored as 0.
const char* kInsert = R"("tmrid":"12","tmrname":"M2","barid":"205","barname":"P5","fpdid":"304","fttype":"0",)"
                      R"("lweight":"40","background":"#222","cowcount":"","ccountradio":"88.5")";

TEST_F(LineEdit, InsertTakesTheMixersLastNumberAndMovesTheRestUp) {
    const Strings used = Used();
    Ok("/lpplandtl/add", Add(kInsert));
    EXPECT_EQ(Lines("lppid = 9001 AND id <= 5"),
              (Strings{"1|1|11|800", "2|3|12|200", "3|4|12|100", "4|5|13|0", "5|6|99|50"}));
    // The new row is found by its id, which lies above those of the fixture. Its remembered amount
    // lweighthis is 0, as no generation wrote it.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid,"
                     " tmrname, background, cowcount, ccountradio, lweighthis) FROM lpplandtl1 WHERE id > 7"),
              (Strings{"1|9001|205|P5|304|0|40|3|12|M2|#222|0|88.5|0"}));
    EXPECT_EQ(Used(), used);
}

TEST_F(LineEdit, InsertForAMixerWithoutLinesGoesToTheEnd) {
    Ok("/lpplandtl/add", Add(R"("tmrid":"14","tmrname":"M4","barid":"205","fpdid":"304","fttype":"0","lweight":"1",)"
                             R"("cowcount":"3","ccountradio":"")"));
    EXPECT_EQ(Lines("lppid = 9001 AND id <= 5"), kTrip);
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', sort, cowcount, ccountradio) FROM lpplandtl1 WHERE id > 7"),
              (Strings{"6|3|0"}));
}

TEST_F(LineEdit, AFailingInsertUndoesItsRenumbering) {
    const Strings before = Everything();
    // Line 1's trip, type and demand row: the lines' unique key refuses it.
    json env = Envelope("/lpplandtl/add", Add(R"("tmrid":"12","barid":"299","fpdid":"301","fttype":"1",)"
                                              R"("lweight":"5","cowcount":"","ccountradio":"")"));
    EXPECT_EQ(env["msg"], "fail") << env;
    // On failure data holds the database error as text; 1062 is a duplicate key.
    EXPECT_NE(env["data"].get<std::string>().find("Error 1062"), std::string::npos) << env;
    EXPECT_EQ(Everything(), before);
    EXPECT_NE(Stderr().find("AddLpplandtl-error-3:  Error 1062"), std::string::npos) << Stderr();
}

TEST_F(LineEdit, TheWorkingListIsReadUnderTheLockOfTheTripsLines) {
    // Another edit holds the trip's lines and puts line 5 first; the insert waits and numbers from its result.
    MYSQL* holder = linetest::Db().Connect();
    ASSERT_EQ(mysql_query(holder, "START TRANSACTION"), 0);
    ASSERT_EQ(mysql_query(holder, "SELECT id FROM lpplandtl1 WHERE lppid = 9001 AND pastureid = 1 FOR UPDATE"), 0);
    // The result has to be fetched and released before the connection accepts its next statement.
    mysql_free_result(mysql_store_result(holder));
    ASSERT_EQ(mysql_query(holder, "UPDATE lpplandtl1 SET sort = 0 WHERE id = 5"), 0);

    // Runs on a thread of its own, because the request cannot return before this test commits
    // below.
    auto reply = std::async(std::launch::async, [&] { return Post("/lpplandtl/add", Add(kInsert)); });
    // The add's read of the list stays in the process list while it waits for the lines.
    const std::string probe =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND = 'Execute'"
        " AND INFO LIKE 'SELECT id, pastureid, sort, barid, tmrid FROM lpplandtl1 %'";
    bool waiting = false;
    // Up to 400 tries 25 ms apart, about ten seconds, but it goes on as soon as the waiting read
    // shows up.
    for (int i = 0; i < 400 && !waiting; ++i) {
        waiting = Column(probe) == Strings{"1"};
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Does not end the test: the lock must still be released, since the future's destructor would
    // otherwise wait for a request that is itself held up.
    EXPECT_TRUE(waiting) << "the add did not wait for the trip's lines";
    ASSERT_EQ(mysql_query(holder, "COMMIT"), 0);
    mysql_close(holder);

    auto r = reply.get();
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Lines("lppid = 9001 AND id <= 5"),
              (Strings{"1|1|11|800", "2|4|12|200", "3|5|12|100", "4|6|13|0", "5|0|99|50"}));
    EXPECT_EQ(Column("SELECT sort FROM lpplandtl1 WHERE id > 7"), (Strings{"4"}));
}

TEST_F(LineEdit, DayMoveTouchesOnlyThatDaysLines) {
    const Strings base = Lines("1 = 1");
    Ok("/lpplandtl/date/add",
       R"({"parammaps":{"lppid":"9001","pastureid":"1","date":"2024-05-01","id":"53","tmrid":"11","tmrname":"M1"}})");
    EXPECT_EQ(Lines("lppid = 9001", "lpplandtl1date"), (Strings{"51|2|11|500", "52|3|12|300", "53|1|11|100",
                                                              "61|1|11|600"}));
    EXPECT_EQ(Lines("1 = 1"), base);
}

TEST_F(LineEdit, DayInsertNamesTheDay) {
    const Strings base = Lines("1 = 1");
    Ok("/lpplandtl/date/add",
       R"({"parammaps":{"lppid":"9001","pastureid":"1","date":"2024-05-01","tmrid":"11","tmrname":"M1",)"
       R"("barid":"209","fpdid":"303","fttype":"0","lweight":"9","cowcount":"","ccountradio":""}})");
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', date, sort, tmrid, lweight) FROM lpplandtl1date WHERE id > 61"),
              (Strings{"2024-05-01|1|11|9"}));
    EXPECT_EQ(Lines("lppid = 9001 AND id <= 61", "lpplandtl1date"),
              (Strings{"51|2|11|500", "52|3|12|300", "53|4|13|100", "61|1|11|600"}));
    EXPECT_EQ(Lines("1 = 1"), base);
}

// --- block reorder

std::string Sort(int mixer, int sort) {
    // Sends the mixer as a number and the sort as text; the day test below does the reverse, so
    // both forms are covered.
    return R"({"parammaps":{"lppid":"9001","pastureid":"1","tmrid":)" + std::to_string(mixer) +
           R"(,"sort":")" + std::to_string(sort) + R"("}})";
}

TEST_F(LineEdit, BlockReorderIsStored) {
    Ok("/lpplandtl/edit/sort", Sort(12, 1));
    EXPECT_EQ(Lines("lppid = 9001"), (Strings{"1|3|11|800", "2|1|12|200", "3|2|12|100", "4|6|13|0", "5|7|99|50"}));
}

TEST_F(LineEdit, BlockReorderThatMovesNothingWritesNothing) {
    const Strings before = Everything();
    // Mixer 11 already stands first, and mixer 14 has no lines on this trip. Both requests are
    // answered as successes.
    Ok("/lpplandtl/edit/sort", Sort(11, 1));
    Ok("/lpplandtl/edit/sort", Sort(14, 0));
    EXPECT_EQ(Everything(), before);
}

TEST_F(LineEdit, AFailingLineWriteRollsTheReorderBack) {
    // Fails on one of several lines the reorder has to renumber, so a partly written order would
    // show in the comparison with the state before.
    Exec("CREATE TRIGGER fail_line BEFORE UPDATE ON lpplandtl1 FOR EACH ROW "
         "IF NEW.id = 3 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no line 3'; END IF");
    const Strings before = Everything();
    json env = Envelope("/lpplandtl/edit/sort", Sort(12, 1));
    EXPECT_EQ(env["msg"], "fail") << env;
    EXPECT_EQ(env["data"], "Error 1644: no line 3") << env;
    EXPECT_EQ(Everything(), before);
    EXPECT_NE(Stderr().find("UpdateLpplandtlSort-error-2:  Error 1644: no line 3"), std::string::npos) << Stderr();
}

TEST_F(LineEdit, DayBlockReorderTouchesOnlyThatDaysLines) {
    const Strings base = Lines("1 = 1");
    Ok("/lpplandtl/edit/date/sort", R"({"parammaps":{"lppid":"9001","pastureid":"1","tmrid":"13","sort":1,)"
                                    R"("date":"2024-05-01"}})");
    EXPECT_EQ(Lines("lppid = 9001", "lpplandtl1date"),
              (Strings{"51|2|11|500", "52|3|12|300", "53|1|13|100", "61|1|11|600"}));
    EXPECT_EQ(Lines("1 = 1"), base);
}

}  // namespace
