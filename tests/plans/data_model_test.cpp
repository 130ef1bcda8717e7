// The feeding data model on the real server: the used-weight update on both
// demand tables, the remaining-demand rule as SQL, the pen weight rule as SQL
// (strict mode, a pen without feed), and the line key that generation adds to.
#include <gtest/gtest.h>

#include <cstdio>

#include "plans/demand_rule.hpp"
#include "plans/generation/line_generation.hpp"
#include "plans/pen_weight.hpp"
#include "plans/used_weight.hpp"
#include "plans_test_env.hpp"

namespace {

using planstest::Exec;
using planstest::Number;
using planstest::Rows;

// A double as SQL text, exactly.
std::string Num(double v) {
    // 17 significant digits bring any double back unchanged. With the six decimals of
    // std::to_string, 799.9999999 would become 800 and the residue case would test nothing.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

class DataModel : public ::testing::Test {
protected:
    // Sets up restful::Engine, which the tests dereference to open a session. Derived fixtures
    // inherit this step.
    static void SetUpTestSuite() { planstest::InitEngine(); }
};

// A type of 1 books on ptuse and 0 on ptsuse; any other value in the table leaves both as they
// were.
struct UsedCase {
    const char* name;
    int64_t type;
    double change;
    double ptuse, ptsuse;  // before
    double wantPtuse, wantPtsuse;
};
// Each case runs once per demand table, so both must follow the same rules.
class UsedWeight : public DataModel,
                   public ::testing::WithParamInterface<std::tuple<UsedCase, plans::DemandTable>> {};
TEST_P(UsedWeight, BooksTheChangeOnOneColumn) {
    const auto& [c, table] = GetParam();
    const char* name = table == plans::DemandTable::Base ? "fpdetail" : "fpdetaildate";
    std::string t(name);
    Exec("DELETE FROM " + t);
    std::string cols = table == plans::DemandTable::Base ? "(id, pastureid, barid, ptuse, ptsuse)"
                                                          : "(id, pastureid, date, barid, ptuse, ptsuse)";
    std::string day = table == plans::DemandTable::Base ? "" : "'2024-05-01', ";
    // The day table may repeat an id in another farm; the base table's ids are its own.
    std::string otherFarm = table == plans::DemandTable::Base ? "(3, 8, " : "(1, 8, ";
    // Three rows go in: the target (id 1, farm 7), a row of farm 8, and another row of farm 7. The
    // last two hold 50 in both columns, which makes the 200 checked at the end.
    Exec("INSERT INTO " + t + " " + cols + " VALUES (1, 7, " + day + "1, " + Num(c.ptuse) + ", " + Num(c.ptsuse) +
         "), " + otherFarm + day + "1, 50, 50), (2, 7, " + day + "1, 50, 50)");
    db::Session s(*restful::Engine);
    plans::UpdateUsedWeight(s, table, c.type, c.change, 7, 1);
    auto rows = Rows("SELECT ptuse, ptsuse FROM " + t + " WHERE pastureid = 7 AND id = 1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 0, "ptuse"), c.wantPtuse);
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 0, "ptsuse"), c.wantPtsuse);
    // Other farms and other rows stay.
    EXPECT_EQ(Number("SELECT SUM(ptuse + ptsuse) AS v FROM " + t + " WHERE NOT (pastureid = 7 AND id = 1)"), 200);
}
// A change that would go below zero is stored as 0: 10 - 40 gives 0 and not -30.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsedWeight,
    ::testing::Combine(
        ::testing::Values(UsedCase{"MainAdds", 1, 25.5, 10, 10, 35.5, 10},
                          UsedCase{"SupplementAdds", 0, 25.5, 10, 10, 10, 35.5},
                          UsedCase{"MainTakes", 1, -4, 10, 10, 6, 10},
                          UsedCase{"BelowZeroStoresZero", 1, -40, 10, 10, 0, 10},
                          UsedCase{"SupplementBelowZeroStoresZero", 0, -40, 10, 10, 10, 0},
                          UsedCase{"OtherTypeChangesNeither", 2, 25, 10, 10, 10, 10},
                          UsedCase{"NegativeTypeChangesNeither", -1, 25, 10, 10, 10, 10}),
        ::testing::Values(plans::DemandTable::Base, plans::DemandTable::Date)),
    [](const auto& info) {
        // Test names must be unique within the suite, so the table is added to the case name.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == plans::DemandTable::Base ? "Base" : "Date");
    });

// The part cut off at zero is not remembered: 10 - 30 is stored as 0, and adding 5 gives 5, not
// -15. Taking a weight off and putting it back may therefore end higher than it began.
TEST_F(DataModel, AChangeAfterTheFloorStartsFromZero) {
    Exec("DELETE FROM fpdetail; INSERT INTO fpdetail (id, pastureid, barid, ptuse) VALUES (1, 7, 1, 10)");
    db::Session s(*restful::Engine);
    plans::UpdateUsedWeight(s, plans::DemandTable::Base, 1, -30, 7, 1);
    plans::UpdateUsedWeight(s, plans::DemandTable::Base, 1, 5, 7, 1);
    EXPECT_EQ(Number("SELECT ptuse AS v FROM fpdetail WHERE id = 1"), 5);
}

// The day is not part of the address. Two days sharing an id and farm both take the change, so 10
// + 5 twice makes 30.
TEST_F(DataModel, TheDayTableAddressesRowsByIdAndFarmAlone) {
    Exec("DELETE FROM fpdetaildate; INSERT INTO fpdetaildate (id, pastureid, date, barid, ptuse) VALUES "
         "(1, 7, '2024-05-01', 1, 10), (1, 7, '2024-05-02', 1, 10)");
    db::Session s(*restful::Engine);
    plans::UpdateUsedWeight(s, plans::DemandTable::Date, 1, 5, 7, 1);
    EXPECT_EQ(Number("SELECT SUM(ptuse) AS v FROM fpdetaildate"), 30);
}

// The two flags say whether demand is left and the two numbers say how much. They are separate
// expectations because a tiny or negative remainder goes with a false flag.
struct DemandCase {
    const char* name;
    double weight, ptsrate, ptuse, ptsuse;
    bool mainLeft, supplementLeft;
    double remainingMain, remainingSupplement;
};
class RemainingDemand : public DataModel, public ::testing::WithParamInterface<DemandCase> {};
TEST_P(RemainingDemand, AsTheStatementsComputeIt) {
    const auto& c = GetParam();
    Exec("DELETE FROM fpdetail; INSERT INTO fpdetail (id, pastureid, barid, weight, ptsrate, ptuse, ptsuse) "
         "VALUES (1, 7, 1, " + Num(c.weight) + ", " + Num(c.ptsrate) + ", " + Num(c.ptuse) + ", " + Num(c.ptsuse) + ")");
    // The alias handed to the rule functions has to be the one in the FROM clause, since their SQL
    // refers to the row through it.
    std::string sql = "SELECT " + plans::MainDemandLeftSql("fp") + " AS ml, " + plans::SupplementDemandLeftSql("fp") +
                      " AS sl, " + plans::RemainingMainSql("fp") + " AS rm, " + plans::RemainingSupplementSql("fp") +
                      " AS rs FROM fpdetail fp";
    auto rows = Rows(sql);
    EXPECT_EQ(plans::RowInt(rows, 0, "ml"), c.mainLeft ? 1 : 0);
    EXPECT_EQ(plans::RowInt(rows, 0, "sl"), c.supplementLeft ? 1 : 0);
    EXPECT_NEAR(plans::RowDouble(rows, 0, "rm"), c.remainingMain, 1e-9);
    EXPECT_NEAR(plans::RowDouble(rows, 0, "rs"), c.remainingSupplement, 1e-9);
}
// In SplitByShare, 400 kg with a share of 0.25 is 300 main and 100 supplement; 100 of the main
// part is used, so 200 and 100 remain. The remainder itself is neither rounded nor floored:
// FloatingResidueIsNone keeps 1e-7 and OverUsed gives -100, both with a false flag. Code that uses
// the amounts should look at the flag first.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemainingDemand,
    ::testing::Values(DemandCase{"NoSupplementShare", 1000, 0, 0, 0, true, false, 1000, 0},
                      DemandCase{"SplitByShare", 400, 0.25, 100, 0, true, true, 200, 100},
                      // ROUND(100.004, 2) is 100: used 100 leaves nothing, though the product is larger.
                      DemandCase{"UsedEqualsTheRoundedDemand", 100.004, 0, 100, 0, false, false, 0, 0},
                      DemandCase{"OneHundredthLeft", 400, 0.25, 300, 99.99, false, true, 0, 0.01},
                      DemandCase{"FloatingResidueIsNone", 800, 0, 799.9999999, 0, false, false, 1e-7, 0},
                      DemandCase{"OverUsed", 800, 0, 900, 0, false, false, -100, 0}),
    [](const auto& info) { return info.param.name; });

// The SQL form of the pen weight rule gives what the plain rule gives, also
// for a pen without feed under the server's strict division mode.
TEST_F(DataModel, PenWeightRuleInSqlMatchesThePlainRule) {
    // Pen 11 has a main and a supplement formula, pen 12 points at formula 3, which has no lines,
    // and farm 8 reuses formula 1 with a weight of 100. Mixing up the farms would change the
    // weights visibly.
    Exec("DELETE FROM sysopt; DELETE FROM ftdetail; DELETE FROM feedp; DELETE FROM fpdetail;"
         "INSERT INTO ftdetail (pastureid, ftid, fweight, islockcount) VALUES (7, 1, 2, 0), (7, 1, 3, 1), (7, 2, 0.5, 0),"
         "(8, 1, 100, 0);"
         "INSERT INTO feedp (id, pastureid, barid, ftid, ptsfid, ccount, ccountratio) VALUES"
         "(1, 7, 11, 1, 2, 50, 40), (2, 7, 12, 3, 0, 50, 40), (3, 8, 13, 1, 0, 10, 10);"
         "INSERT INTO fpdetail (id, pastureid, barid, times, tratio) VALUES (1, 7, 11, 1, 60), (2, 7, 12, 1, 100),"
         "(3, 8, 13, 1, 100)");
    // Covers a farm without the isLockCount option and one where it is stored as 0, with the same
    // option value handed to the plain rule.
    for (std::optional<int64_t> option : {std::optional<int64_t>(), std::optional<int64_t>(0)}) {
        Exec("DELETE FROM sysopt");
        if (option) Exec("INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (7, 'isLockCount', 0)");
        // The steps build on each other: the two formula weights first, then their sum as
        // feedweight, and last the demand rows, joined to their pen by farm and pen id.
        Exec("UPDATE feedp p SET ftweight = " + plans::FormulaWeightSql("p", "ftid") +
             ", supplyweight = " + plans::FormulaWeightSql("p", "ptsfid") + " WHERE p.pastureid = 7");
        Exec("UPDATE feedp SET feedweight = ftweight + supplyweight WHERE pastureid = 7");
        Exec("UPDATE fpdetail d JOIN feedp p ON p.pastureid = d.pastureid AND p.barid = d.barid SET d.weight = " +
             plans::DemandWeightSql("p", "d") + ", d.ptsrate = " + plans::SupplementShareSql("p") +
             " WHERE d.pastureid = 7");

        // These lines repeat the ftdetail rows of formulas 1 and 2 of farm 7, so a change to the
        // INSERT above has to be made here too.
        std::vector<plans::FormulaLine> main = {{2, 0}, {3, 1}}, supplement = {{0.5, 0}};
        plans::PenWeights pen = plans::PenWeightsOf(plans::FormulaWeight(main, option, 50, 40),
                                                    plans::FormulaWeight(supplement, option, 50, 40));
        plans::DemandWeights d = plans::DemandRowWeights(pen, 60);
        EXPECT_DOUBLE_EQ(Number("SELECT ftweight AS v FROM feedp WHERE id = 1"), pen.ftweight);
        EXPECT_DOUBLE_EQ(Number("SELECT supplyweight AS v FROM feedp WHERE id = 1"), pen.supplyweight);
        EXPECT_DOUBLE_EQ(Number("SELECT weight AS v FROM fpdetail WHERE id = 1"), d.weight);
        EXPECT_DOUBLE_EQ(Number("SELECT ptsrate AS v FROM fpdetail WHERE id = 1"), d.ptsrate);
        // A formula without lines weighs 0, and its pen's share is 0, not a division error.
        EXPECT_EQ(Number("SELECT feedweight AS v FROM feedp WHERE id = 2"), 0);
        EXPECT_EQ(Number("SELECT ptsrate AS v FROM fpdetail WHERE id = 2"), 0);
    }
    // The stored line weights are still 2 + 3, so the updates did not write back into the formula.
    EXPECT_DOUBLE_EQ(Number("SELECT SUM(fweight) AS v FROM ftdetail WHERE pastureid = 7 AND ftid = 1"), 5);
    EXPECT_EQ(Number("SELECT ftweight AS v FROM feedp WHERE id = 3"), 0);  // the other farm stays
}

TEST_F(DataModel, ALineInsertMeetingItsKeyAddsItsWeight) {
    Exec("DELETE FROM lpplandtl1");
    db::Session s(*restful::Engine);
    auto insert = [&](int64_t farm, int64_t fttype, double w, double his) {
        // The values go by position and must follow the placeholders of LineInsertSql. Trip 900
        // and the demand row are the same in each call, so farm and type decide whether two
        // inserts meet.
        const db::Param p[] = {farm, int64_t(900), int64_t(11), "P1", int64_t(5), fttype, w,
                               int64_t(1), int64_t(3), "M1", int64_t(40), 100.0, "#fff", his};
        s.Run(plans::LineInsertSql(), p);
    };
    insert(7, 1, 100, 100);
    insert(7, 1, 50, 50);   // same farm, trip, type, demand row
    insert(7, 0, 20, 20);   // another type
    insert(8, 1, 30, 30);   // another farm
    auto rows = Rows("SELECT pastureid, fttype, lweight, lweighthis FROM lpplandtl1 ORDER BY pastureid, fttype");
    // Four inserts leave three rows, sorted by farm and type: type 0 of farm 7 first, then type 1,
    // then farm 8.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 0, "lweight"), 20);
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 1, "lweight"), 150);
    // The second insert raised lweight from 100 to 150, but lweighthis keeps the value of the
    // first.
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 1, "lweighthis"), 100);
    EXPECT_DOUBLE_EQ(plans::RowDouble(rows, 2, "lweight"), 30);
}

}  // namespace
