// The stored procedures that carry changed pen weights into the trip lines,
// called directly on the test database as the pulls call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plans_test_env.hpp"

namespace {

using planstest::Exec;
using planstest::Number;

class PlanProcedures : public ::testing::Test {
protected:
    static void SetUpTestSuite() { planstest::InitEngine(); }
    void SetUp() override {
        Exec("DELETE FROM sysopt; DELETE FROM feedtemplet; DELETE FROM ftdetail; DELETE FROM feedp;"
             " DELETE FROM fpdetail; DELETE FROM lpplan; DELETE FROM lpplandtl1");
    }
    static double Kg(const std::string& sql) { return Number("SELECT (" + sql + ") AS v"); }
    static double Line(int id) { return Kg("SELECT lweight FROM lpplandtl1 WHERE id = " + std::to_string(id)); }
    static double Fp(const char* column, int id) {
        return Kg(std::string("SELECT ") + column + " FROM fpdetail WHERE id = " + std::to_string(id));
    }
    static double Pen(const char* column, int barid) {
        return Kg(std::string("SELECT ") + column + " FROM feedp WHERE pastureid = 1 AND barid = " + std::to_string(barid));
    }
};

// ---- updateLPPbyFPChange on one demand row of pen 10, shift 1

struct PenCase {
    const char* name;
    double weight, ptsrate, ptuse, ptsuse;
    double maxweight;             // of trip 1000, which holds the main line 1
    std::vector<double> lines;    // main line 1, then the supplement line 2 in trip 2000 (max 50), if given
    std::vector<double> expected;  // lines afterwards
    double expectedPtuse, expectedPtsuse;
};

class PenChange : public PlanProcedures, public ::testing::WithParamInterface<PenCase> {};

TEST_P(PenChange, LinesFollowTheNewDemand) {
    const PenCase& c = GetParam();
    Exec("INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, tratio, weight, ptsrate, ptuse, ptsuse)"
         " VALUES (100, 1, 10, 7, 8, 1, 100, " + std::to_string(c.weight) + ", " + std::to_string(c.ptsrate) + ", " +
         std::to_string(c.ptuse) + ", " + std::to_string(c.ptsuse) + ")");
    // Over-planned rows of another pen in the same trip and of the same pen
    // id on another farm stay out of it.
    Exec("INSERT INTO fpdetail (id, pastureid, barid, ptid, times, tratio, weight, ptuse)"
         " VALUES (101, 1, 11, 7, 1, 100, 10, 60), (102, 2, 10, 7, 1, 100, 10, 60)");
    Exec("INSERT INTO lpplan (id, pastureid, times, ftid, maxweight, sort) VALUES (1000, 1, 1, 7, " +
         std::to_string(c.maxweight) + ", 1), (2000, 1, 1, 8, 50, 2), (4000, 2, 1, 7, 500, 1)");
    Exec("INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, fpdid, fttype, lweight) VALUES"
         " (3, 1, 1000, 11, 101, 1, 60), (4, 2, 4000, 10, 102, 1, 60)");
    for (size_t i = 0; i < c.lines.size(); ++i) {
        Exec("INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, fpdid, fttype, lweight) VALUES (" +
             std::to_string(i + 1) + ", 1, " + (i == 0 ? "1000, 10, 100, 1, " : "2000, 10, 100, 0, ") +
             std::to_string(c.lines[i]) + ")");
    }

    Exec("CALL updateLPPbyFPChange(10, 1)");

    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_NEAR(Line(int(i + 1)), c.expected[i], 1e-9) << "line " << i + 1;
    EXPECT_NEAR(Fp("ptuse", 100), c.expectedPtuse, 1e-9);
    EXPECT_NEAR(Fp("ptsuse", 100), c.expectedPtsuse, 1e-9);
    EXPECT_EQ(Line(3), 60);
    EXPECT_EQ(Line(4), 60);
    EXPECT_EQ(Fp("ptuse", 101), 60);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PenChange,
    ::testing::Values(
        PenCase{"WeightFalls", 80, 0, 100, 0, 500, {100}, {80}, 80, 0},
        PenCase{"WeightFallsToZero", 0, 0, 100, 0, 500, {100}, {0}, 0, 0},
        PenCase{"RiseWithinRoom", 120, 0, 100, 0, 500, {100}, {120}, 120, 0},
        PenCase{"RiseBeyondRoom", 200, 0, 100, 0, 150, {100}, {150}, 150, 0},
        PenCase{"ResidueBelowFiveGramsStaysOpen", 100, 0, 99.996, 0, 500, {99.996}, {99.996}, 99.996, 0},
        PenCase{"NotInThePlanStaysOpen", 120, 0, 0, 0, 500, {}, {}, 0, 0},
        // Main 80, supplement 20: each half moves only its own type's line.
        PenCase{"HalvesMoveTheirOwnLines", 100, 0.2, 100, 10, 500, {100, 10}, {80, 20}, 80, 20},
        // Supplement 40 of which 10 planned: its trip has room for 40 more.
        PenCase{"SupplementRiseWithinItsTrip", 100, 0.4, 60, 10, 500, {60, 10}, {60, 40}, 60, 40},
        // A supplement line that the plan holds but the demand row does not
        // book gives back only what it holds.
        PenCase{"TakeOutNeverBelowZero", 100, 0, 100, 30, 500, {100, 5}, {100, 0}, 100, 25}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlanProcedures, PenWithoutDemandRowsChangesNothing) {
    Exec("INSERT INTO lpplan (id, pastureid, times, ftid, maxweight) VALUES (1000, 1, 1, 7, 500)");
    Exec("INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, fpdid, fttype, lweight) VALUES (1, 1, 1000, 11, 9, 1, 70)");
    Exec("CALL updateLPPbyFPChange(10, 1)");
    EXPECT_EQ(Line(1), 70);
}

// ---- updateFPbyFTChange

// Formula 7 (main) of lines 10 kg per head with the count locked and 5 kg by
// ratio; formula 8 (supplement) of 2 kg by ratio. Pens 10 and 11 use 7, pen 10
// also takes 8; pen 12 uses another formula; farm 2 has a pen on formula 7 too.
class FormulaChange : public PlanProcedures {
protected:
    void SetUp() override {
        PlanProcedures::SetUp();
        Exec("INSERT INTO feedtemplet (id, pastureid, tname, fttypeid) VALUES (7, 1, 'TMR', 1), (8, 1, 'TOP', 0)");
        Exec("INSERT INTO ftdetail (pastureid, ftid, fname, fweight, islockcount) VALUES"
             " (1, 7, 'hay', 10, 1), (1, 7, 'corn', 5, 0), (1, 8, 'mix', 2, 0), (2, 7, 'hay', 99, 0)");
        Exec("INSERT INTO feedp (id, pastureid, barid, ftid, ptsfid, ccount, ccountratio, ftweight, supplyweight, feedweight)"
             " VALUES (1, 1, 10, 7, 8, 10, 8, 0, 0, 0), (2, 1, 11, 7, 0, 4, 4, 0, 0, 0),"
             " (3, 1, 12, 9, 0, 10, 10, 33, 0, 33), (4, 2, 10, 7, 0, 10, 10, 44, 0, 44)");
        // Pen 10 in two shifts of 60 % and 40 %; pen 11 in one shift.
        Exec("INSERT INTO fpdetail (id, pastureid, barid, ptid, ptsid, times, tratio, weight, ptsrate, ptuse, ptsuse) VALUES"
             " (100, 1, 10, 7, 8, 1, 60, 0, 0, 0, 0), (101, 1, 10, 7, 8, 2, 40, 0, 0, 0, 0),"
             " (110, 1, 11, 7, 0, 1, 100, 0, 0, 0, 0), (120, 1, 12, 9, 0, 1, 100, 33, 0, 0, 0),"
             " (130, 2, 10, 7, 0, 1, 100, 44, 0, 0, 0)");
    }
};

TEST_F(FormulaChange, WeightRuleByLockOption) {
    // No isLockCount row: locked lines by head count, the others by ratio.
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    EXPECT_EQ(Pen("ftweight", 10), 10 * 10 + 5 * 8);
    EXPECT_EQ(Pen("feedweight", 10), 140);
    EXPECT_EQ(Pen("ftweight", 11), 10 * 4 + 5 * 4);
    EXPECT_EQ(Pen("feedweight", 12), 33);
    EXPECT_EQ(Kg("SELECT feedweight FROM feedp WHERE id = 4"), 44);
    EXPECT_NEAR(Fp("weight", 100), 140 * 0.6, 1e-9);
    EXPECT_NEAR(Fp("weight", 101), 140 * 0.4, 1e-9);
    EXPECT_EQ(Fp("weight", 110), 60);
    EXPECT_EQ(Fp("ptsrate", 110), 0);
    EXPECT_EQ(Fp("weight", 130), 44);

    Exec("INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (1, 'isLockCount', 0)");
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    EXPECT_EQ(Pen("ftweight", 10), 15 * 8);

    Exec("UPDATE sysopt SET inforvalue = 1");
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    EXPECT_EQ(Pen("ftweight", 10), 140);
}

TEST_F(FormulaChange, SupplementFormulaSetsSupplyWeightAndShare) {
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    Exec("CALL updateFPbyFTChange(8, 1, 0)");
    EXPECT_EQ(Pen("supplyweight", 10), 16);
    EXPECT_EQ(Pen("ftweight", 10), 140);
    EXPECT_EQ(Pen("feedweight", 10), 156);
    EXPECT_NEAR(Fp("weight", 100), 156 * 0.6, 1e-9);
    EXPECT_NEAR(Fp("ptsrate", 100), 16.0 / 156, 1e-12);
    // Pen 11 takes no supplement.
    EXPECT_EQ(Pen("supplyweight", 11), 0);
    EXPECT_EQ(Pen("feedweight", 11), 60);
}

TEST_F(FormulaChange, FormulaWithoutLinesGivesZeroWeights) {
    Exec("DELETE FROM ftdetail WHERE ftid = 7");
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    EXPECT_EQ(Pen("feedweight", 11), 0);
    EXPECT_EQ(Fp("weight", 110), 0);
    EXPECT_EQ(Fp("ptsrate", 110), 0);
}

TEST_F(FormulaChange, TwoPensCarryTheChangeIntoTheirLines) {
    // Planned for the weights of before: pen 10 shift 1 at 84 (main) and 9.6
    // (supplement), pen 11 at 60; a trip of 100 kg holds pen 11's line.
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    Exec("CALL updateFPbyFTChange(8, 1, 0)");
    Exec("UPDATE fpdetail SET ptuse = ROUND((1 - ptsrate) * weight, 2), ptsuse = ROUND(ptsrate * weight, 2)"
         " WHERE id IN (100, 110)");
    double main10 = Fp("ptuse", 100), supp10 = Fp("ptsuse", 100);
    Exec("INSERT INTO lpplan (id, pastureid, times, ftid, maxweight) VALUES"
         " (1000, 1, 1, 7, 500), (2000, 1, 1, 8, 500), (1100, 1, 1, 7, 100)");
    Exec("INSERT INTO lpplandtl1 (id, pastureid, lppid, barid, fpdid, fttype, lweight) VALUES"
         " (1, 1, 1000, 10, 100, 1, " + std::to_string(main10) + "), (2, 1, 2000, 10, 100, 0, " +
         std::to_string(supp10) + "), (3, 1, 1100, 11, 110, 1, 60)");

    // The hay line grows from 10 to 12 kg per head: pen 10 by 20 kg a day, pen 11 by 8.
    Exec("UPDATE ftdetail SET fweight = 12 WHERE pastureid = 1 AND ftid = 7 AND fname = 'hay'");
    Exec("CALL updateFPbyFTChange(7, 1, 1)");

    EXPECT_EQ(Pen("feedweight", 10), 176);
    EXPECT_NEAR(Line(1), Fp("ptuse", 100), 1e-9);
    EXPECT_NEAR(Fp("ptuse", 100), 96, 1e-9);  // 60 % of the main 160 kg
    EXPECT_NEAR(Line(2), supp10, 1e-9);          // the supplement half did not change
    EXPECT_NEAR(Fp("ptsuse", 100), supp10, 1e-9);
    EXPECT_NEAR(Line(3), 68, 1e-9);
    EXPECT_NEAR(Fp("ptuse", 110), 68, 1e-9);

    // Back down to 8 kg per head: pen 11 falls to 52, pen 10 back below.
    Exec("UPDATE ftdetail SET fweight = 8 WHERE pastureid = 1 AND ftid = 7 AND fname = 'hay'");
    Exec("CALL updateFPbyFTChange(7, 1, 1)");
    EXPECT_NEAR(Line(3), 52, 1e-9);
    EXPECT_NEAR(Fp("ptuse", 110), 52, 1e-9);
    EXPECT_NEAR(Line(1), 72, 1e-9);
    EXPECT_NEAR(Fp("ptuse", 100), 72, 1e-9);
}

}  // namespace
