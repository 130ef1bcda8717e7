// The formula edit and the pen weight change on the demo farm, planned by the
// generation endpoint, against the real server and MariaDB.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// The demo farm 1001: shifts 1 and 2; formula 1001 (main, 38 kg per head:
// line 1 is 25 kg of silage) fed to pen 1 (200 head, with supplement 1003)
// and pen 2 (180 head); formula 1002 to pen 3. Generation makes one trip of
// 9000 kg per formula and shift: formula 1001's trip carries pen 1's 3800 kg
// main and 50 kg supplement and pen 2's 3420 kg.
class Redistribution : public testsupport::ServerSuite<Redistribution> {
public:
    // Registers the statements that the edit bodies call by name. The params list follows the
    // order of the question marks. failStep names a table that does not exist, so running it gives
    // a database error in the middle of an edit. SetUp does not clear apisql, so these rows last
    // through all the tests.
    static void Prepare() {
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('setFweight', 'UPDATE ftdetail SET fweight = ? WHERE pastureid = ? AND id = ?', 'fweight,pastureid,id', 1),"
            "('failStep', 'INSERT INTO no_such_table (x) VALUES (?)', 'x', 1)");
    }

protected:
    void SetUp() override {
        const auto& db = testsupport::SharedDatabase();
        // The trigger goes first: two tests below create it and leave it behind, and it would make
        // later updates of demand row 4's lines fail.
        db.Exec("DROP TRIGGER IF EXISTS fail_line;"
                "DELETE FROM sysopt; DELETE FROM tmr; DELETE FROM feedtemplet; DELETE FROM feed; DELETE FROM ftdetail;"
                "DELETE FROM bar; DELETE FROM feedp; DELETE FROM fpdetail; DELETE FROM lpplan; DELETE FROM lpplandtl1");
        MYSQL* conn = db.Connect();
        testsupport::LoadSqlFile(conn, std::string(TMR_SOURCE_DIR) + "/schema/demo/30-plans.sql");
        mysql_close(conn);
        json r = Ask("/authdata/autogeneration", R"({"pastureid":"1001","type":1})");
        ASSERT_EQ(r["data"], true) << r.dump() << Stderr();
        // Weights per shift are half the daily ones: pen 1 gets 38 * 200 / 2 = 3800, pen 2 gets 38
        // * 180 / 2 = 3420. Demand rows 1 and 2 are pen 1's shifts, 3 and 4 pen 2's, 5 and 6 pen
        // 3's. Formula 1001's trip thus holds 7270 of 9000 kg. A mismatch here is fatal and keeps
        // the test body from running on another plan.
        ASSERT_EQ(Lines(), Strings({"1|1001|1|1|3800", "1|1001|1|0|50", "1|1001|3|1|3420", "1|1002|5|1|600",
                                    "2|1001|2|1|3800", "2|1001|2|0|50", "2|1001|4|1|3420", "2|1002|6|1|600"}));
        ASSERT_TRUE(Consistent());
    }

    static json Ask(const std::string& path, const std::string& body) {
        auto r = Post(path, body, testsupport::TokenOnly());
        // Prints the server's output before the parse, which throws when the body is not JSON.
        if (r.status == 0) std::cerr << Stderr() << Stdout();
        return json::parse(r.body);
    }

    // Shift, trip formula, demand row, line type and weight of every line.
    static Strings Lines() {
        // The order is fixed because tests pick lines by index: 0 to 3 are shift 1 and 4 to 7
        // shift 2, with a main line (type 1) ahead of the supplement line (type 0) of the same
        // demand row. Index 2 is row 3, index 6 is row 4.
        return Column(
            "SELECT CONCAT_WS('|', t.times, t.ftid, l.fpdid, l.fttype, l.lweight) FROM lpplandtl1 l"
            " JOIN lpplan t ON t.id = l.lppid WHERE l.pastureid = 1001 ORDER BY t.times, t.ftid, l.fpdid, l.fttype DESC");
    }
    // Pen, daily main, supplement and total weights.
    static Strings Pens() {
        return Column("SELECT CONCAT_WS('|', barid, ftweight, supplyweight, feedweight) FROM feedp ORDER BY barid");
    }
    // Demand row, weight (2 decimals), used weights and remaining main and supplement demand.
    static Strings Demand() {
        // Splits the weight by ptsrate and rounds each half before taking off what is used. Row 1
        // starts with 3850 kg and a rate of 50 / 3850, which gives 3800 main and 50 supplement,
        // both used up.
        return Column(
            "SELECT CONCAT_WS('|', id, ROUND(weight, 2), ROUND(ptuse, 2), ROUND(ptsuse, 2),"
            " ROUND(ROUND((1 - ptsrate) * weight, 2) - ptuse, 2), ROUND(ROUND(ptsrate * weight, 2) - ptsuse, 2))"
            " FROM fpdetail ORDER BY id");
    }
    // Every demand row's used weights are the sums of its lines of each type.
    static bool Consistent() {
        // IFNULL is needed because the sum over no lines is NULL, and a comparison with NULL would
        // let a row with used weight but no lines slip through. The tolerance absorbs
        // floating-point noise.
        Strings bad = Column(
            "SELECT fp.id FROM fpdetail fp WHERE ABS(fp.ptuse - (SELECT IFNULL(SUM(l.lweight), 0) FROM lpplandtl1 l"
            " WHERE l.pastureid = fp.pastureid AND l.fpdid = fp.id AND l.fttype = 1)) > 1e-6"
            " OR ABS(fp.ptsuse - (SELECT IFNULL(SUM(l.lweight), 0) FROM lpplandtl1 l"
            " WHERE l.pastureid = fp.pastureid AND l.fpdid = fp.id AND l.fttype = 0)) > 1e-6");
        EXPECT_TRUE(bad.empty()) << bad.front();
        // A negative line fails the test here, while the return value speaks only of the sums.
        EXPECT_TRUE(Column("SELECT id FROM lpplandtl1 WHERE lweight < 0").empty());
        return bad.empty();
    }

    // A formula edit: the steps, then the formula item.
    static json Edit(const std::string& steps, const std::string& ftid = "1001", const std::string& type = "1") {
        // Puts the formula item after the steps, so that the pens are computed from the formula
        // lines as the steps leave them. The ids go in as text but type is spliced in without
        // quotes, since a text there is refused.
        std::string body = R"({"common":{"pastureid":"1001"},"data":[)";
        body += steps;
        if (!steps.empty()) body += ',';
        body += R"({"name":"updateFPbyFTChange","parammaps":{"pastureid":"1001","ftid":")";
        body += ftid;
        body += R"(","type":)";
        body += type;
        body += "}}]}";
        return Ask("/authdata/ftdetail/edit", body);
    }
    static std::string SetFweight(int line, double kg) {
        std::string s = R"({"name":"setFweight","type":"e","parammaps":{"fweight":)";
        s += std::to_string(kg);
        // Takes the farm from the common part that Edit writes into the body.
        s += R"(,"pastureid":"@common.pastureid","id":)";
        s += std::to_string(line);
        s += "}}";
        return s;
    }

    // The client stores pen 2's new weight of the shift (demand row `row`), then reports the change.
    static json PenChange(int row, double newW, const std::string& items) {
        // Written and committed apart from the request, so a request that fails does not undo it.
        // The pen id sent is fixed at 2, which makes only rows 3 and 4 fit.
        testsupport::SharedDatabase().Exec("UPDATE fpdetail SET weight = " + std::to_string(newW) +
                                           " WHERE id = " + std::to_string(row));
        return Ask("/authdata/fpdetail/edit", R"({"pastureid":"1001","id":"2","data":[)" + items + "]}");
    }

};

// Compared with the whole reply, so an extra key or another message fails too.
const json kTrue = {{"code", 200}, {"data", true}, {"msg", "ok"}};

// ---- after a formula edit

TEST_F(Redistribution, ARiseIsPutIntoTheFormulasTripsOfEachShift) {
    // 27 kg of silage: 40 kg per head, pen 1 gets 200 kg more main feed per shift, pen 2 180 kg.
    EXPECT_EQ(Edit(SetFweight(1, 27)), kTrue);
    EXPECT_EQ(Pens(), Strings({"1|8000|100|8100", "2|7200|0|7200", "3|1200|0|1200"}));
    // 40 * 200 / 2 = 4000 and 40 * 180 / 2 = 3600. The trip then holds 7650 kg, so both rises fit.
    // Formula 1002's lines stay as they were.
    EXPECT_EQ(Lines(), Strings({"1|1001|1|1|4000", "1|1001|1|0|50", "1|1001|3|1|3600", "1|1002|5|1|600",
                                "2|1001|2|1|4000", "2|1001|2|0|50", "2|1001|4|1|3600", "2|1002|6|1|600"}));
    EXPECT_EQ(Demand(), Strings({"1|4050.00|4000.00|50.00|0.00|0.00", "2|4050.00|4000.00|50.00|0.00|0.00", "3|3600.00|3600.00|0.00|0.00|0.00",
                                 "4|3600.00|3600.00|0.00|0.00|0.00", "5|600.00|600.00|0.00|0.00|0.00", "6|600.00|600.00|0.00|0.00|0.00"}));
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, AFallIsTakenOutOfTheLines) {
    // 20 kg of silage: 33 kg per head.
    EXPECT_EQ(Edit(SetFweight(1, 20)), kTrue);
    // 33 * 200 / 2 = 3300 and 33 * 180 / 2 = 2970; the supplement line keeps its 50 kg.
    EXPECT_EQ(Lines(), Strings({"1|1001|1|1|3300", "1|1001|1|0|50", "1|1001|3|1|2970", "1|1002|5|1|600",
                                "2|1001|2|1|3300", "2|1001|2|0|50", "2|1001|4|1|2970", "2|1002|6|1|600"}));
    EXPECT_EQ(Demand(), Strings({"1|3350.00|3300.00|50.00|0.00|0.00", "2|3350.00|3300.00|50.00|0.00|0.00", "3|2970.00|2970.00|0.00|0.00|0.00",
                                 "4|2970.00|2970.00|0.00|0.00|0.00", "5|600.00|600.00|0.00|0.00|0.00", "6|600.00|600.00|0.00|0.00|0.00"}));
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, WhatTheTripsCannotTakeStaysOpen) {
    // 35 kg of silage: pen 1 needs 1000 kg more per shift, pen 2 900 kg; the trips have 1730 kg of room.
    EXPECT_EQ(Edit(SetFweight(1, 35)), kTrue);
    // Pen 1 is served first and gets its full 1000 kg. Pen 2 gets the remaining 730 of its 900, so
    // its line ends at 4150 and 170 kg stay open. 4800 + 50 + 4150 fills the trip to exactly 9000.
    EXPECT_EQ(Lines(), Strings({"1|1001|1|1|4800", "1|1001|1|0|50", "1|1001|3|1|4150", "1|1002|5|1|600",
                                "2|1001|2|1|4800", "2|1001|2|0|50", "2|1001|4|1|4150", "2|1002|6|1|600"}));
    EXPECT_EQ(Demand(), Strings({"1|4850.00|4800.00|50.00|0.00|0.00", "2|4850.00|4800.00|50.00|0.00|0.00", "3|4320.00|4150.00|0.00|170.00|0.00",
                                 "4|4320.00|4150.00|0.00|170.00|0.00", "5|600.00|600.00|0.00|0.00|0.00", "6|600.00|600.00|0.00|0.00|0.00"}));
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, ASupplementWithoutTripsRecomputesThePensOnly) {
    // 1 kg of molasses per head: pen 1's supplement doubles, its main feed stays.
    EXPECT_EQ(Edit(SetFweight(6, 1), "1003", "0"), kTrue);
    EXPECT_EQ(Pens(), Strings({"1|7600|200|7800", "2|6840|0|6840", "3|1200|0|1200"}));
    // Pen 1's shift weight becomes 3900 with a rate of 200 / 7800, so the main half is still 3800.
    // The supplement half rises to 100 while its line stays at 50, as no trip is made for formula
    // 1003 itself.
    EXPECT_EQ(Demand(), Strings({"1|3900.00|3800.00|50.00|0.00|50.00", "2|3900.00|3800.00|50.00|0.00|50.00", "3|3420.00|3420.00|0.00|0.00|0.00",
                                 "4|3420.00|3420.00|0.00|0.00|0.00", "5|600.00|600.00|0.00|0.00|0.00", "6|600.00|600.00|0.00|0.00|0.00"}));
    EXPECT_EQ(Column("SELECT COUNT(*) FROM lpplandtl1 WHERE lweight <> lweighthis"), Strings({"0"}));
}

TEST_F(Redistribution, AFailingStepChangesNothing) {
    Strings pens = Pens(), demand = Demand(), lines = Lines();
    // The failing step stands between a step that has already changed the line and the formula
    // item, so the old fweight of 25 shows that the first step was undone.
    json r = Edit(SetFweight(1, 27) + R"(,{"name":"failStep","type":"e","parammaps":{"x":1}})");
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_NE(r["data"].get<std::string>().find("no_such_table"), std::string::npos) << r.dump();
    EXPECT_EQ(Column("SELECT fweight FROM ftdetail WHERE id = 1"), Strings({"25"}));
    EXPECT_EQ(Pens(), pens);
    EXPECT_EQ(Demand(), demand);
    EXPECT_EQ(Lines(), lines);
}

TEST_F(Redistribution, AFailingLineWriteRollsBackTheStepsToo) {
    // Row 4 is pen 2's second shift, so the failure comes late, after the steps and the pen
    // weights. SQLSTATE 45000 raised by SIGNAL is reported as error 1644, with the text given
    // here.
    testsupport::SharedDatabase().Exec(
        "CREATE TRIGGER fail_line BEFORE UPDATE ON lpplandtl1 FOR EACH ROW "
        "IF NEW.fpdid = 4 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'line 4 is held'; END IF");
    Strings pens = Pens(), demand = Demand(), lines = Lines();
    json r = Edit(SetFweight(1, 27));
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_EQ(r["data"], "Error 1644: line 4 is held");
    EXPECT_EQ(Column("SELECT fweight FROM ftdetail WHERE id = 1"), Strings({"25"}));
    EXPECT_EQ(Pens(), pens);
    EXPECT_EQ(Demand(), demand);
    EXPECT_EQ(Lines(), lines);
    EXPECT_TRUE(TheServer().process->WaitForStderr("UpdateFTdetail-error-3: Error 1644: line 4 is held"));
}

struct Refusal {
    std::string body;
    json data;  // the reply's payload; a text is matched as a prefix
};

TEST_F(Redistribution, BodiesThatDoNotFitAreRefusedBeforeAnythingRuns) {
    const std::string step = SetFweight(1, 27);
    // The first two bodies are no JSON object and get a bare false. For the others the text ends
    // with the part that did not fit: the item itself, its parammaps, a type sent as text, a farm
    // id that is not wholly a number, or a formula id with a fraction.
    const std::vector<Refusal> cases = {
        {"not json", false},
        {"[1, 2]", false},
        {R"({"data":[)" + step + "]}", "配方项 updateFPbyFTChange 缺失或有误: no item"},
        {R"({"data":[)" + step + R"(,{"name":"updateFPbyFTChange","parammaps":[]}]})",
         "配方项 updateFPbyFTChange 缺失或有误: parammaps"},
        {R"({"data":[)" + step + R"(,{"name":"updateFPbyFTChange","parammaps":{"pastureid":"1001","ftid":"1001","type":"1"}}]})",
         "配方项 updateFPbyFTChange 缺失或有误: type"},
        {R"({"data":[)" + step + R"(,{"name":"updateFPbyFTChange","parammaps":{"pastureid":"1001 or 1=1","ftid":"1001","type":1}}]})",
         "配方项 updateFPbyFTChange 缺失或有误: pastureid"},
        {R"({"data":[)" + step + R"(,{"name":"updateFPbyFTChange","parammaps":{"pastureid":1001,"ftid":1001.5,"type":1}}]})",
         "配方项 updateFPbyFTChange 缺失或有误: ftid"},
    };
    for (const auto& c : cases) {
        json r = Ask("/authdata/ftdetail/edit", c.body);
        EXPECT_EQ(r["msg"], "fail") << c.body;
        // Compares the whole payload, texts included.
        EXPECT_EQ(r["data"], c.data) << c.body;
        EXPECT_EQ(Column("SELECT fweight FROM ftdetail WHERE id = 1"), Strings({"25"})) << c.body;
    }
}

TEST_F(Redistribution, IdsSentAsNumbersAndTheLastFormulaItemCount) {
    // Formula 1002 comes first and 1001 last. Had the first item counted, pens 1 and 2 would have
    // kept their old weights; instead the figures are those of a plain edit of formula 1001.
    std::string body = R"({"common":{"pastureid":"1001"},"data":[)"
                       R"({"name":"updateFPbyFTChange","parammaps":{"pastureid":1001,"ftid":1002,"type":1}},)";
    body += SetFweight(1, 27);
    body += R"(,{"name":"updateFPbyFTChange","parammaps":{"pastureid":1001,"ftid":1001,"type":1}}]})";
    EXPECT_EQ(Ask("/authdata/ftdetail/edit", body), kTrue);
    EXPECT_EQ(Pens(), Strings({"1|8000|100|8100", "2|7200|0|7200", "3|1200|0|1200"}));
    EXPECT_TRUE(Consistent());
}

// ---- after a pen weight change

TEST_F(Redistribution, APenWeightRiseIsPutIntoItsLine) {
    json r = PenChange(3, 3500, R"({"old":3420,"new":3500,"times":1,"ptid":"1001","ptsid":"0"})");
    // The rise of 80 kg is well within the 1730 kg of room in the trip.
    EXPECT_EQ(r, kTrue);
    EXPECT_EQ(Lines()[2], "1|1001|3|1|3500");
    EXPECT_EQ(Demand()[2], "3|3500.00|3500.00|0.00|0.00|0.00");
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, APenWeightFallIsTakenOutOfItsLine) {
    json r = PenChange(4, 3000, R"({"old":3420,"new":3000,"times":2,"ptid":"1001","ptsid":"0"})");
    EXPECT_EQ(r, kTrue);
    EXPECT_EQ(Lines()[6], "2|1001|4|1|3000");
    EXPECT_EQ(Demand()[3], "4|3000.00|3000.00|0.00|0.00|0.00");
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, APenWithSupplementGetsItsMainChangeFirst) {
    // Done by hand because PenChange always reports pen 2. The rate stays 50 / 3850, so 3950 kg
    // split into 3898.70 main and 51.30 supplement.
    testsupport::SharedDatabase().Exec("UPDATE fpdetail SET weight = 3950 WHERE id = 1");
    json r = Ask("/authdata/fpdetail/edit",
                  R"({"pastureid":"1001","id":"1","data":[{"old":3850,"new":3950,"times":1,"ptid":"1001","ptsid":"1003"}]})");
    EXPECT_EQ(r, kTrue);
    // 98.7 kg of main feed go in; the supplement's 1.3 kg stay open.
    EXPECT_EQ(Lines()[0], "1|1001|1|1|3898.7");
    EXPECT_EQ(Lines()[1], "1|1001|1|0|50");
    EXPECT_EQ(Demand()[0], "1|3950.00|3898.70|50.00|0.00|1.30");
    EXPECT_TRUE(Consistent());
}

TEST_F(Redistribution, PenChangesThatMoveNothing) {
    Strings lines = Lines();
    // No item, no formula, shift 0, and a formula that pen 2 is not fed. PenChange still raises
    // row 3 to 3500 each time, so 80 kg of demand are open and it is the items that keep the lines
    // still.
    for (const std::string& items :
         {std::string(), std::string(R"({"old":3420,"new":3500,"times":1,"ptid":"-1","ptsid":"0"})"),
          std::string(R"({"old":3420,"new":3500,"times":0,"ptid":"1001","ptsid":"0"})"),
          std::string(R"({"old":3420,"new":3500,"times":1,"ptid":"1002","ptsid":"7"})")}) {
        EXPECT_EQ(PenChange(3, 3500, items), kTrue) << items;
        EXPECT_EQ(Lines(), lines) << items;
    }
}

TEST_F(Redistribution, AFailingPenItemRollsBackTheItemsBeforeIt) {
    testsupport::SharedDatabase().Exec(
        "UPDATE fpdetail SET weight = 3500 WHERE id IN (3, 4);"
        "CREATE TRIGGER fail_line BEFORE UPDATE ON lpplandtl1 FOR EACH ROW "
        "IF NEW.fpdid = 4 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'line 4 is held'; END IF");
    // Taken after the weights were raised, so the expected demand has 80 kg open in rows 3 and 4.
    // The first item fills row 3 and the second hits the trigger; row 3 must come back open as
    // well.
    Strings lines = Lines(), demand = Demand();
    json r = Ask("/authdata/fpdetail/edit",
                  R"({"pastureid":"1001","id":"2","data":[{"old":3420,"new":3500,"times":1,"ptid":"1001","ptsid":"0"},)"
                  R"({"old":3420,"new":3500,"times":2,"ptid":"1001","ptsid":"0"}]})");
    EXPECT_EQ(r["msg"], "fail");
    EXPECT_EQ(r["data"], "Error 1644: line 4 is held");
    EXPECT_EQ(Lines(), lines);
    EXPECT_EQ(Demand(), demand);
    EXPECT_TRUE(TheServer().process->WaitForStderr("UpdateFpdetailBar-error: Error 1644: line 4 is held"));
}

TEST_F(Redistribution, APenChangeThatDoesNotFitIsRefused) {
    Strings lines = Lines();
    // A farm id that is no number is refused even with an empty list, and so is an old weight sent
    // as a word. Only the kind of the payload is checked, not its wording.
    for (const std::string& body :
         {std::string(R"({"pastureid":"x","id":"2","data":[]})"),
          std::string(R"({"pastureid":"1001","id":"2","data":[{"old":"much","new":3500,"times":1,"ptid":"1001"}]})")}) {
        json r = Ask("/authdata/fpdetail/edit", body);
        EXPECT_EQ(r["msg"], "fail") << body;
        EXPECT_TRUE(r["data"].is_string()) << body;
        EXPECT_EQ(Lines(), lines);
    }
}

}  // namespace
