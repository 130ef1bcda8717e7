// Plan generation on a small fixture farm (farm 1) next to a farm that must
// stay untouched (farm 2), on the real server.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plans/farm_lock.hpp"
#include "plans/generation/plan_generation.hpp"
#include "plans/plans_test_env.hpp"

namespace {

using planstest::Exec;
using planstest::Number;
using planstest::Rows;
using Strings = std::vector<std::string>;

// Farm 1: two shifts; mixers M1 (1000 kg) and M2 (800 kg), one disabled and one
// of another class; main formulas TMR1 and TMR2 and the supplement SUP; pen P1
// is fed TMR1 with SUP (20 % of its weight), P2 TMR1, P3 TMR2.
const char* kFixture =
    "INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'times', 2), (2, 'times', 2),"
    " (1, 'isLockCount', 1);"
    "INSERT INTO tmr (id, pastureid, tname, maxstirfeed, enable, tclassid) VALUES (11, 1, 'M1', 1000, 1, 1),"
    " (12, 1, 'M2', 800, 1, 2), (13, 1, 'Off', 5000, 0, 1), (14, 1, 'Loader', 5000, 1, 4), (21, 2, 'N1', 1000, 1, 1);"
    "INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (101, 1, 'TMR1', '#111', 1),"
    " (102, 1, 'TMR2', '#222', 1), (103, 1, 'SUP', '#333', 0), (201, 2, 'X', '#999', 1);"
    "INSERT INTO bar (id, pastureid, bname) VALUES (201, 1, 'P1'), (202, 1, 'P2'), (203, 1, 'P3'), (221, 2, 'Q1');"
    "INSERT INTO feedp (id, pastureid, barid, ftid, ptsfid) VALUES (1, 1, 201, 101, 103), (2, 1, 202, 101, 0),"
    " (3, 1, 203, 102, 0), (4, 2, 221, 201, 0);"
    "INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, weight, ptsrate, cowcount, ccountradio) VALUES"
    " (301, 1, 201, 101, 103, 1, 1000, 0.2, 40, 95), (302, 1, 201, 101, 103, 2, 500, 0.2, 40, 95),"
    " (303, 1, 202, 101, 0, 1, 900, 0, 30, 100), (304, 1, 203, 102, 0, 1, 700, 0, 20, 100),"
    " (321, 2, 221, 201, 0, 1, 500, 0, 10, 100);"
    "INSERT INTO lpplan (id, pastureid, tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight) VALUES"
    " (9001, 2, 21, 'N1', 1, 0, 1, 201, 'X', 1000);"
    "INSERT INTO lpplandtl1 (pastureid, lppid, barid, fpdid, fttype, lweight) VALUES (2, 9001, 221, 321, 1, 200)";

// The fixture farm's plan: trips, lines and used weights.
const Strings kTrips = {
    "1|1|M1|101|TMR1第一班|1000|1", "1|2|M2|101|TMR1第一班|800|1", "1|3|M1|101|TMR1第一班|1000|1",
    "1|4|M1|102|TMR2第一班|1000|1", "2|1|M1|101|TMR1第二班|1000|1"};
// Main demand is loaded before the supplement. In shift 1 TMR1 needs 800 + 900 kg of main feed and
// 200 of SUP, 1900 in all: M1 leaves 900, M2 leaves 100, M1 goes again. Trip 1 takes 800 for P1
// and 200 for P2; trip 2 the other 700 for P2 and 100 of SUP; trip 3 the last 100 of SUP.
const Strings kLines = {
    // trip shift|sort, line sort, mixer, pen, demand row, type, kg, colour, head count, ratio
    "1|1|1|M1|P1|301|1|800|#111|40|95",  "1|1|1|M1|P2|303|1|200|#111|30|100", "1|2|2|M2|P2|303|1|700|#111|30|100",
    "1|2|2|M2|P1|301|0|100|#111|40|95",  "1|3|3|M1|P1|301|0|100|#111|40|95",  "1|4|4|M1|P3|304|1|700|#222|20|100",
    "2|1|1|M1|P1|302|1|400|#111|40|95",  "2|1|1|M1|P1|302|0|100|#111|40|95"};
// Demand row, used main weight, used supplement weight. They equal the sums of the lines above:
// row 301 has 800 of type 1 and 100 + 100 of type 0.
const Strings kUsed = {"301|800|200", "302|400|100", "303|900|0", "304|700|0"};

// The query must name its result v, since that is the column read from each row.
Strings Column(const std::string& sql) {
    db::RowSet rows = Rows(sql);
    Strings out;
    for (size_t r = 0; r < rows.size(); ++r) out.push_back(plans::RowText(rows, r, "v"));
    return out;
}

// Ids are left out of the text because they differ from run to run; they only settle the order of
// equal sorts. CONCAT_WS skips NULL but keeps an empty string, so an empty display shows as two
// bars side by side.
Strings Trips(int farm = 1) {
    return Column(
        "SELECT CONCAT_WS('|', times, sort, tmrname, ftid, display, maxweight, sel) AS v FROM lpplan"
        " WHERE pastureid = " +
        std::to_string(farm) + " ORDER BY times, sort, id");
}

// Shift and sort come from the trip through an inner join, so a line whose lppid matches no trip
// is not listed. Within a trip the lines stand in the order of their ids.
Strings Lines(int farm = 1) {
    return Column(
        "SELECT CONCAT_WS('|', t.times, t.sort, l.sort, l.tmrname, l.barname, l.fpdid, l.fttype, l.lweight,"
        " l.background, l.cowcount, l.ccountradio) AS v FROM lpplandtl1 l JOIN lpplan t ON t.id = l.lppid"
        " WHERE l.pastureid = " +
        std::to_string(farm) + " ORDER BY t.times, t.sort, t.id, l.id");
}

Strings Used(int farm = 1) {
    return Column("SELECT CONCAT_WS('|', id, ptuse, ptsuse) AS v FROM fpdetail WHERE pastureid = " +
                  std::to_string(farm) + " ORDER BY id");
}

// Everything of farm 2, which no generation of farm 1 may touch.
Strings OtherFarm() {
    Strings all = Trips(2);
    for (auto& s : Lines(2)) all.push_back(s);
    for (auto& s : Used(2)) all.push_back(s);
    return all;
}

// SetUp rebuilds both farms for each test and remembers farm 2; the test then generates for farm
// 1, and TearDown compares farm 2 with what was remembered. Tests may therefore change farm 1
// freely but must leave farm 2 alone.
class Generation : public ::testing::Test {
protected:
    static void SetUpTestSuite() { planstest::InitEngine(); }
    void SetUp() override {
        // The trigger of the failing write test stays in the database after that test, so it has
        // to go before other tests write lines for P3.
        Exec("DROP TRIGGER IF EXISTS fail_line;"
             "DELETE FROM sysopt; DELETE FROM tmr; DELETE FROM feedtemplet; DELETE FROM bar; DELETE FROM feedp;"
             "DELETE FROM fpdetail; DELETE FROM lpplan; DELETE FROM lpplandtl1");
        Exec(kFixture);
        // Must follow the fixture, otherwise TearDown would compare against an empty farm.
        otherFarm_ = OtherFarm();
    }
    void TearDown() override { EXPECT_EQ(OtherFarm(), otherFarm_); }

    // Opens a session of its own on each call, which lets two threads call it at once.
    static bool Generate(int64_t type = 0, plans::GenerationOptions options = {}) {
        db::Session session(*restful::Engine);
        return plans::GeneratePlan(session, 1, type, options);
    }

    Strings otherFarm_;
};

TEST_F(Generation, TripsLinesAndUsedWeightsOfTheFixtureFarm) {
    ASSERT_TRUE(Generate());
    EXPECT_EQ(Trips(), kTrips);
    EXPECT_EQ(Lines(), kLines);
    EXPECT_EQ(Used(), kUsed);
    // A line's remembered amount is what the generation wrote into it.
    EXPECT_EQ(Number("SELECT SUM(lweighthis) AS v FROM lpplandtl1 WHERE pastureid = 1"), 3100);
}

TEST_F(Generation, ASecondRunAddsNothing) {
    ASSERT_TRUE(Generate());
    // The used weights now equal the demand, so nothing is open, although trip 3 still has 900 kg
    // of room.
    ASSERT_TRUE(Generate());
    EXPECT_EQ(Trips(), kTrips);
    EXPECT_EQ(Lines(), kLines);
    EXPECT_EQ(Used(), kUsed);
}

TEST_F(Generation, RegenerationGivesTheSamePlanAndSelectsEveryTrip) {
    ASSERT_TRUE(Generate());
    // Lines gone and trips unselected by hand: only regeneration plans them afresh.
    Exec("DELETE FROM lpplandtl1 WHERE pastureid = 1; UPDATE lpplan SET sel = 0 WHERE pastureid = 1");
    // Type 0 trusts the used weights in fpdetail. They still count the deleted lines, so no demand
    // is open and no line comes back.
    ASSERT_TRUE(Generate(0));
    EXPECT_TRUE(Lines().empty());
    // Type 1 sets the used weights back first, which opens the whole demand again.
    ASSERT_TRUE(Generate(1));
    EXPECT_EQ(Trips(), kTrips);
    EXPECT_EQ(Lines(), kLines);
    EXPECT_EQ(Used(), kUsed);
}

TEST_F(Generation, RegenerationWithoutTripsClearsLinesAndUsedWeights) {
    // Without mixers no trip can arise, so what remains is the effect of the clearing alone. The
    // weights 50 and 10 set by hand must return to 0.
    Exec("DELETE FROM tmr WHERE pastureid = 1;"
         "INSERT INTO lpplandtl1 (pastureid, lppid, barid, fpdid, fttype, lweight) VALUES (1, 5, 201, 301, 1, 50);"
         "UPDATE fpdetail SET ptuse = 50, ptsuse = 10 WHERE id = 301");
    ASSERT_TRUE(Generate(1));
    EXPECT_TRUE(Trips().empty());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Used(), Strings({"301|0|0", "302|0|0", "303|0|0", "304|0|0"}));
}

TEST_F(Generation, SupplementDemandWithoutMainDemandMakesNoTrip) {
    // Marks the main demand as planned, for row 301 (1 - 0.2) * 1000 = 800, while its 200 kg of
    // supplement stay open.
    Exec("UPDATE fpdetail SET ptuse = ROUND((1 - ptsrate) * weight, 2) WHERE pastureid = 1");
    ASSERT_TRUE(Generate());
    EXPECT_TRUE(Trips().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Generation, AFloatingResidueOfDemandMakesNoTrip) {
    // Everything is planned except 0.0000001 kg of row 301, the kind of remainder that sums of
    // floating numbers leave.
    Exec("UPDATE fpdetail SET ptuse = ROUND((1 - ptsrate) * weight, 2), ptsuse = ROUND(ptsrate * weight, 2)"
         " WHERE pastureid = 1; UPDATE fpdetail SET ptuse = 799.9999999 WHERE id = 301");
    ASSERT_TRUE(Generate());
    EXPECT_TRUE(Trips().empty());
}

TEST_F(Generation, WithoutTheTimesOptionExistingTripsStillGetLines) {
    Exec("DELETE FROM sysopt WHERE pastureid = 1 AND inforname = 'times';"
         "INSERT INTO lpplan (id, pastureid, tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight) VALUES"
         " (7001, 1, 11, 'M1', 1, 0, 1, 101, 'TMR1', 1000)");
    ASSERT_TRUE(Generate());
    // No new trip, and the existing one keeps its empty display and sel 0: a type 0 run fills it
    // without selecting it.
    EXPECT_EQ(Trips(), Strings({"1|1|M1|101||1000|0"}));
    // The 1000 kg are used up by main demand, 800 and 200, before the supplement gets a turn.
    EXPECT_EQ(Lines(), Strings({"1|1|1|M1|P1|301|1|800|#111|40|95", "1|1|1|M1|P2|303|1|200|#111|30|100"}));
}

TEST_F(Generation, NoMixerWithCapacityMakesNoTrip) {
    Exec("UPDATE tmr SET maxstirfeed = 0 WHERE pastureid = 1");
    // Having no usable mixer is no error: the run succeeds with nothing planned.
    ASSERT_TRUE(Generate());
    EXPECT_TRUE(Trips().empty());
}

TEST_F(Generation, ExistingTripsOfAShiftRaiseTheFirstSort) {
    // Formula 999 and a capacity of 0 keep these trips from offering room to the demand, so they
    // affect nothing but the numbering.
    Exec("INSERT INTO lpplan (id, pastureid, tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight) VALUES"
         " (7001, 1, 11, 'M1', 1, 1, 1, 999, 'Old', 0), (7002, 1, 11, 'M1', 2, 1, 1, 999, 'Old', 0),"
         " (7003, 1, 11, 'M1', 3, 1, 1, 999, 'Old', 0)");
    ASSERT_TRUE(Generate());
    Strings sorts = Column("SELECT CONCAT(times, '|', sort, '|', ftid) AS v FROM lpplan WHERE pastureid = 1 AND ftid <> 999"
                           " ORDER BY times, sort");
    // The usual five trips: shift 1 continues after the three old ones at 4, and shift 2 has none
    // and starts at 1.
    EXPECT_EQ(sorts, Strings({"1|4|101", "1|5|101", "1|6|101", "1|7|102", "2|1|101"}));
}

TEST_F(Generation, AnInsertMeetingAnExistingLineAddsToIt) {
    // Trip 7001 has room 900 and a line of P1's main demand that its used weight does not count.
    Exec("INSERT INTO lpplan (id, pastureid, tmrid, tmrname, sort, sel, times, ftid, ftname, maxweight) VALUES"
         " (7001, 1, 11, 'M1', 1, 1, 1, 101, 'TMR1', 1000);"
         "INSERT INTO lpplandtl1 (pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, lweighthis)"
         " VALUES (1, 7001, 201, 'P1', 301, 1, 100, 1, 7)");
    ASSERT_TRUE(Generate());
    // 1900 open less 900 room: M1 leaves 0, so M2 takes a trip too.
    EXPECT_EQ(Trips(), Strings({"1|1|M1|101||1000|1", "1|2|M1|101|TMR1第一班|1000|1", "1|3|M2|101|TMR1第一班|800|1",
                                "1|4|M1|102|TMR2第一班|1000|1", "2|1|M1|101|TMR1第二班|1000|1"}));
    auto rows = Rows("SELECT lweight, lweighthis FROM lpplandtl1 WHERE lppid = 7001 AND fpdid = 301 AND fttype = 1");
    ASSERT_EQ(rows.size(), 1u);
    // The 800 kg of main demand join the 100 already there in one row instead of making a second
    // line.
    EXPECT_EQ(plans::RowDouble(rows, 0, "lweight"), 900);
    // The remembered amount stays as it was when the line already existed.
    EXPECT_EQ(plans::RowDouble(rows, 0, "lweighthis"), 7);
    // Counts what this run added, 800, and not the 900 the line now holds.
    EXPECT_EQ(Number("SELECT ptuse AS v FROM fpdetail WHERE id = 301"), 800);
}

TEST_F(Generation, MoreThanAThousandTripsFailBeforeAnythingIsWritten) {
    // With 1 kg per trip the 1900 kg of TMR1 in shift 1 alone exceed the limit.
    Exec("UPDATE tmr SET maxstirfeed = 1 WHERE pastureid = 1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Generate());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Autogeneration-error the open demand needs more than 1000"),
              std::string::npos);
    EXPECT_TRUE(Trips().empty());
    EXPECT_TRUE(Lines().empty());
}

TEST_F(Generation, AFailingLineWriteRollsBackAllLinesAndKeepsTheTrips) {
    // Refuses the line for P3, which belongs to TMR2, while the lines of the TMR1 trips are
    // acceptable. 1644 in the message below is MariaDB's error number for such a SIGNAL.
    Exec("CREATE TRIGGER fail_line BEFORE INSERT ON lpplandtl1 FOR EACH ROW "
         "IF NEW.barid = 203 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no P3'; END IF");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Generate());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("autogeneration-error-6 Error 1644: no P3"),
              std::string::npos);
    // Trips are stored apart from the lines, so they outlast the rollback; lines and used weights
    // go back together.
    EXPECT_EQ(Trips(), kTrips);
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Used(), Strings({"301|0|0", "302|0|0", "303|0|0", "304|0|0"}));
}

TEST_F(Generation, AGenerationWaitsForTheOneRunningOnTheSameFarm) {
    // The session is declared outside the block so that it outlives the lock taken on it. The lock
    // ends with the block, before the two threads need it.
    db::Session holder(*restful::Engine);
    {
        plans::FarmLock running(holder, "plan", 1, 0);
        testing::internal::CaptureStderr();
        plans::GenerationOptions noWait;
        // Zero makes the run give up at once instead of waiting for the holder.
        noWait.lockWaitSeconds = 0;
        EXPECT_FALSE(Generate(0, noWait));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("still working on the plan of farm 1"),
                  std::string::npos);
        EXPECT_TRUE(Trips().empty());
        // Another farm is not held up.
        db::Session other(*restful::Engine);
        // Farm 3 has no data, so its run succeeds without touching farm 2, which TearDown
        // compares.
        EXPECT_TRUE(plans::GeneratePlan(other, 3, 0, noWait));
    }
    // Two at once, as from a double click: the second finds the demand planned.
    std::thread a([] { EXPECT_TRUE(Generate()); });
    std::thread b([] { EXPECT_TRUE(Generate()); });
    a.join();
    b.join();
    // Had both runs seen the same open demand, trips and weights would be there twice.
    EXPECT_EQ(Trips(), kTrips);
    EXPECT_EQ(Lines(), kLines);
    EXPECT_EQ(Used(), kUsed);
}

}  // namespace
