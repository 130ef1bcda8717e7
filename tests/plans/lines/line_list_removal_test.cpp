// Line listing, removal and undo on the real server, base and day plans.
#include <string>

#include "line_edit_env.hpp"

namespace {

using linetest::Column;
using linetest::Everything;
using linetest::json;
using linetest::LineEdit;
using linetest::Lines;
using linetest::Strings;
using linetest::Used;

// The used weights of farm 1's base demand rows right after SetUp, in the form and order that
// Used() returns. They mirror the fpdetail rows in kFixture, so a weight changed there has to be
// changed here as well.
const std::string kBaseUsed0[] = {"301|800|100", "303|200|0", "304|0|0", "305|50|0"};

Strings BaseUsed() { return Strings(std::begin(kBaseUsed0), std::end(kBaseUsed0)); }

// --- listing

TEST_F(LineEdit, ListingShowsLinesAboveZeroInSortThenIdOrderAsTexts) {
    // The farm id goes in as a number here and as text in the other listing tests, so both forms
    // are pinned.
    json env = Envelope("/lpplandtl", R"({"parammaps":{"id":"9001","pastureid":1}})");
    ASSERT_EQ(env["code"], 200) << env;
    ASSERT_TRUE(env["data"].is_array()) << env;
    Strings ids;
    for (const auto& row : env["data"]) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (Strings{"1", "2", "3", "5"}));

    // The values are texts, numbers included, and lweight and weight carry the same 800. The mixer
    // name is the code E1 from tmr and the background is #111 from feed template 101, not the M1
    // and #x stored on the line.
    const json first = {{"lppid", "9001"}, {"lweight", "800"}, {"weight", "800"},   {"sort", "1"},
                        {"barname", "P1"}, {"fpdid", "301"},   {"barid", "201"},    {"id", "1"},
                        {"pastureid", "1"}, {"background", "#111"}, {"fttype", "1"}, {"tmrid", "11"},
                        {"tmrname", "E1"}, {"tbackground", "#a1"}, {"ptid", "101"}, {"ptsid", "103"},
                        {"times", "1"},    {"cowcount", "40"},  {"ccountradio", "95"}};
    EXPECT_EQ(env["data"][0], first);
    // A supplement line takes its demand row's supplement colour; a mixer without
    // code or colour shows the line's own name and "#ccc".
    EXPECT_EQ(env["data"][2]["background"], "#333");
    EXPECT_EQ(env["data"][2]["tmrname"], "M2");
    EXPECT_EQ(env["data"][2]["tbackground"], "#ccc");
    // A mixer and a pen that are gone.
    EXPECT_EQ(env["data"][3]["tmrname"], "Gone");
    EXPECT_EQ(env["data"][3]["tbackground"], "#ccc");
    EXPECT_EQ(env["data"][3]["barname"], "");
    EXPECT_EQ(env["data"][3]["background"], "#222");
}

TEST_F(LineEdit, ListingOfATripWithOnlyZeroLinesIsNull) {
    json env = Envelope("/lpplandtl", R"({"parammaps":{"id":"9002","pastureid":"1"}})");
    EXPECT_EQ(env["code"], 200) << env;
    // Indexing a non-const json object creates a missing key with a null value, so contains has to
    // be asked first, or an absent data key would pass as null.
    EXPECT_TRUE(env.contains("data") && env["data"].is_null()) << env;
    // Another farm's trip is not listed under this farm.
    env = Envelope("/lpplandtl", R"({"parammaps":{"id":"9101","pastureid":"1"}})");
    EXPECT_TRUE(env["data"].is_null()) << env;
}

TEST_F(LineEdit, DayListingShowsTheLinesOfThatDayOnly) {
    json env = Envelope("/lpplandtl/day", R"({"parammaps":{"id":"9001","pastureid":"1","date":"2024-05-01"}})");
    ASSERT_TRUE(env["data"].is_array()) << env;
    Strings ids;
    for (const auto& row : env["data"]) ids.push_back(row["id"]);
    EXPECT_EQ(ids, (Strings{"51", "52", "53"}));
    EXPECT_EQ(env["data"][0]["ptid"], "101");  // from the base demand row
}

// --- removal

struct RemovalCase {
    const char* name;
    const char* item;  // one item of the body
    const char* gone;  // the line that must be gone
    Strings used;      // the demand rows afterwards
};

class Removal : public LineEdit, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(Removal, DeletesTheLineAndGivesItsWeightBack) {
    const RemovalCase& c = GetParam();
    Ok("/lpplandtl/del", std::string("[") + c.item + "]");
    EXPECT_TRUE(Column(std::string("SELECT id FROM lpplandtl1 WHERE id = ") + c.gone).empty());
    EXPECT_EQ(Used(), c.used);
    EXPECT_EQ(Lines("lppid = 9001").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Removal,
    ::testing::Values(
        // 900 from a used weight of 800 stops at 0.
        RemovalCase{"MainBelowZeroStopsAtZero",
                    R"({"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"900","fpdid":"301"})", "1",
                    {"301|0|100", "303|200|0", "304|0|0", "305|50|0"}},
        RemovalCase{"SupplementChangesOnlyPtsuse",
                    R"({"PastureId":"1","LpplandtlId":"3","FtType":"0","Lweight":"30.5","FpdId":"301"})", "3",
                    {"301|800|69.5", "303|200|0", "304|0|0", "305|50|0"}},
        RemovalCase{"AnotherTypeChangesNeither",
                    R"({"pastureid":"1","lpplandtlid":"2","fttype":"2","lweight":"200","fpdid":"303"})", "2",
                    BaseUsed()},
        RemovalCase{"AnEmptyWeightChangesNothing",
                    R"({"pastureid":"1","lpplandtlid":"2","fttype":"1","lweight":"","fpdid":"303"})", "2",
                    BaseUsed()},
        RemovalCase{"ANegativeWeightIsNegatedAsANumber",
                    R"({"pastureid":"1","lpplandtlid":"2","fttype":"1","lweight":"-20","fpdid":"303"})", "2",
                    {"301|800|100", "303|220|0", "304|0|0", "305|50|0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEdit, RemovalOfSeveralLinesInOrder) {
    // Both lines hang on demand row 301, one by its main feed and one by its supplement, so a
    // single request has to bring both used weights to 0.
    Ok("/lpplandtl/del",
       R"([{"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"800","fpdid":"301"},)"
       R"({"pastureid":"1","lpplandtlid":"3","fttype":"0","lweight":"100","fpdid":"301"}])");
    // The remaining lines keep sorts 2, 3 and 4: a removal does not close the gap at 1.
    EXPECT_EQ(Lines("lppid = 9001"), (Strings{"2|2|12|200", "4|3|13|0", "5|4|99|50"}));
    EXPECT_EQ(Used()[0], "301|0|0");
}

TEST_F(LineEdit, TheSameRemovalSentTwiceCreditsTheDemandOnce) {
    const std::string body = R"([{"pastureid":"1","lpplandtlid":"2","fttype":"1","lweight":"150","fpdid":"303"}])";
    Ok("/lpplandtl/del", body);
    Ok("/lpplandtl/del", body);
    EXPECT_EQ(Used()[1], "303|50|0");
    // A line of another farm is not deleted, nor is its weight given back.
    Ok("/lpplandtl/del", R"([{"pastureid":"1","lpplandtlid":"7","fttype":"1","lweight":"200","fpdid":"321"}])");
}

struct RefusedCase {
    const char* name;
    const char* path;
    const char* body;
    const char* label;
};

class Refused : public LineEdit, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Refused, AnswersBadRequestAndChangesNothing) {
    const RefusedCase& c = GetParam();
    // The snapshot covers base and day tables, so a refused request that wrote to the wrong plan
    // would show as well.
    const Strings before = Everything();
    json env = Envelope(c.path, c.body, 400);
    EXPECT_EQ(env["code"], 400) << env;
    EXPECT_EQ(env["msg"], "请求参数错误") << env;
    EXPECT_TRUE(env["data"].is_string()) << env;
    EXPECT_EQ(Everything(), before);
    EXPECT_NE(Stderr().find(c.label), std::string::npos) << Stderr();
}

// A valid removal item that is sent without a list around it, so the missing brackets are the sole
// reason for the refusal.
const char* kGoodItem = R"({"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"10","fpdid":"301"})";

INSTANTIATE_TEST_SUITE_P(
    Bodies, Refused,
    ::testing::Values(
        RefusedCase{"WeightAsANumber", "/lpplandtl/del",
                    R"([{"pastureid":"1","lpplandtlid":"2","fttype":"1","lweight":"5","fpdid":"303"},)"
                    R"({"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":800,"fpdid":"301"}])",
                    "DelLpplandtl-error-1: "},
        RefusedCase{"EmptyBody", "/lpplandtl/del", "", "DelLpplandtl-error-1: "},
        RefusedCase{"AnObjectInsteadOfAList", "/lpplandtl/del", kGoodItem, "DelLpplandtl-error-1: "},
        RefusedCase{"AWeightThatIsNoNumber", "/lpplandtl/del",
                    R"([{"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"8kg","fpdid":"301"}])",
                    "DelLpplandtl-error-1: "},
        RefusedCase{"DayIdAsANumber", "/lpplandtl/del/day",
                    R"([{"pastureid":"1","lpplandtlid":51,"fttype":"1","lweight":"5","fpdid":"301"}])",
                    "DelLpplandtlDay-error-1: "},
        RefusedCase{"UndoWithANumber", "/lpplandtl/restore", R"({"new":[{"id":"2","lweight":200}],"old":[]})",
                    "RestoreLpplandtl-error-1: "},
        RefusedCase{"UndoWithoutBody", "/lpplandtl/restore", "", "RestoreLpplandtl-error-1: "},
        RefusedCase{"DayUndoWithAListBody", "/lpplandtl/restore/day", "[]", "RestoreLpplandtlDay-error-1: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineEdit, DayRemovalBooksOnTheLinesOwnDayOnly) {
    const Strings base = Lines("1 = 1");
    const Strings baseUsed = Used();
    Ok("/lpplandtl/del/day", R"([{"pastureid":"1","lpplandtlid":"51","fttype":"1","lweight":"450","fpdid":"301"}])");
    EXPECT_EQ(Lines("lppid = 9001", "lpplandtl1date"), (Strings{"52|2|12|300", "53|3|13|100", "61|1|11|600"}));
    EXPECT_EQ(Used("fpdetaildate"),
              (Strings{"2024-05-01|301|50|100", "2024-05-01|303|300|0", "2024-05-02|301|600|100"}));
    EXPECT_EQ(Lines("1 = 1"), base);
    EXPECT_EQ(Used(), baseUsed);
    // Sent again: nothing is deleted and nothing credited.
    Ok("/lpplandtl/del/day", R"([{"pastureid":"1","lpplandtlid":"51","fttype":"1","lweight":"450","fpdid":"301"}])");
    EXPECT_EQ(Used("fpdetaildate")[0], "2024-05-01|301|50|100");
}

// --- undo

// Line 1 as the listing gave it.
const char* kLine1 = R"({"id":"1","pastureid":"1","lppid":"9001","barid":"201","barname":"P1","fpdid":"301",)"
                     R"("fttype":"1","lweight":"800","sort":"1","tmrid":"11","tmrname":"M1","background":"#111",)"
                     R"("ccountradio":"95"})";

TEST_F(LineEdit, UndoOfARemovalPutsTheLineBackUnderANewId) {
    Ok("/lpplandtl/del", R"([{"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"800","fpdid":"301"}])");
    EXPECT_EQ(Used()[0], "301|0|100");
    Ok("/lpplandtl/restore", std::string(R"({"new":[],"old":[)") + kLine1 + "]}");
    EXPECT_EQ(Used()[0], "301|800|100");
    Strings back = Column(
        "SELECT CONCAT_WS('|', pastureid, lppid, barid, barname, fpdid, fttype, lweight, sort, tmrid, tmrname,"
        " cowcount, ccountradio, background, lweighthis) FROM lpplandtl1 WHERE fpdid = 301 AND fttype = 1");
    // kLine1 carries no cowcount, and the row comes back with 0 where the fixture had 40. The
    // background is the #111 of the request, not the #x stored before the removal.
    EXPECT_EQ(back, (Strings{"1|9001|201|P1|301|1|800|1|11|M1|0|95|#111|0"}));
    EXPECT_TRUE(Column("SELECT id FROM lpplandtl1 WHERE id = 1").empty());
}

TEST_F(LineEdit, UndoRemovesTheNewLinesBeforePuttingTheOldOnesBack) {
    // The edit had grown line 2 from 150 to 200 kg: undo takes the line and its 200 kg away and puts 150 kg back.
    Ok("/lpplandtl/restore",
       R"({"NEW":[{"id":"2","pastureid":"1","fpdid":"303","fttype":"1","lweight":"200"}],)"
       R"("Old":[{"id":"2","pastureid":"1","lppid":"9001","barid":"202","barname":"P2","fpdid":"303","fttype":"1",)"
       R"("lweight":"150","sort":"2","tmrid":"12","tmrname":"M2","background":"#111","ccountradio":"100"}]})");
    EXPECT_EQ(Used()[1], "303|150|0");
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', sort, tmrid, lweight) FROM lpplandtl1 WHERE fpdid = 303 AND lppid = 9001"),
              (Strings{"2|12|150"}));
    EXPECT_TRUE(Column("SELECT id FROM lpplandtl1 WHERE id = 2").empty());
}

// Two empty lists are a valid undo with nothing to do, unlike the empty body that Refused covers.
TEST_F(LineEdit, BothListsEmptyAnswersTrue) { Ok("/lpplandtl/restore", R"({"old":[],"new":[]})"); }

TEST_F(LineEdit, AnUndoWhoseInsertMeetsAnExistingLineChangesNothing) {
    const Strings before = Everything();
    // The first old line fits; the second is line 1's farm, trip, type and demand row again.
    json env = Envelope(
        "/lpplandtl/restore",
        R"({"new":[{"id":"2","pastureid":"1","fpdid":"303","fttype":"1","lweight":"200"}],)"
        R"("old":[{"pastureid":"1","lppid":"9001","barid":"203","fpdid":"304","fttype":"0","lweight":"5",)"
        R"("sort":"9","tmrid":"13","ccountradio":"1"},)"
        R"({"pastureid":"1","lppid":"9001","barid":"201","fpdid":"301","fttype":"1","lweight":"7","sort":"1",)"
        R"("tmrid":"11","ccountradio":"1"}]})",
        500);
    EXPECT_EQ(env["code"], 500) << env;
    EXPECT_NE(env["data"].get<std::string>().find("Error 1062"), std::string::npos) << env;
    EXPECT_EQ(Everything(), before);
    EXPECT_NE(Stderr().find("RestoreLpplandtl-error-5 Error 1062"), std::string::npos) << Stderr();
}

TEST_F(LineEdit, ARetriedUndoFailsWithoutCreditingTwice) {
    Ok("/lpplandtl/del", R"([{"pastureid":"1","lpplandtlid":"1","fttype":"1","lweight":"800","fpdid":"301"}])");
    const std::string undo = std::string(R"({"new":[],"old":[)") + kLine1 + "]}";
    Ok("/lpplandtl/restore", undo);
    const Strings after = Everything();
    // The retry meets the line that the first undo inserted, because a duplicate is recognised by
    // farm, trip, type and demand row and not by id. Had its credit stayed, ptuse would be 1600
    // instead of 800.
    json env = Envelope("/lpplandtl/restore", undo, 500);
    EXPECT_EQ(env["code"], 500) << env;
    EXPECT_EQ(Everything(), after);
}

TEST_F(LineEdit, DayUndoWorksOnTheDayTablesOfTheLinesDays) {
    const Strings baseLines = Lines("1 = 1");
    Ok("/lpplandtl/del/day", R"([{"pastureid":"1","lpplandtlid":"51","fttype":"1","lweight":"500","fpdid":"301"}])");
    EXPECT_EQ(Used("fpdetaildate")[0], "2024-05-01|301|0|100");
    Ok("/lpplandtl/restore/day",
       R"({"new":[{"id":"61","pastureid":"1","fpdid":"301","fttype":"1","lweight":"600"}],)"
       R"("old":[{"id":"51","pastureid":"1","lppid":"9001","barid":"201","barname":"P1","fpdid":"301","fttype":"1",)"
       R"("lweight":"500","sort":"1","tmrid":"11","tmrname":"M1","background":"#111","ccountradio":"95",)"
       R"("date":"2024-05-01"}]})");
    // Row 301 goes to 0 + 500 on the first day and to 600 - 600 = 0 on the second, so one request
    // books on two days.
    EXPECT_EQ(Used("fpdetaildate"),
              (Strings{"2024-05-01|301|500|100", "2024-05-01|303|300|0", "2024-05-02|301|0|100"}));
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', date, lweight, sort, tmrid) FROM lpplandtl1date WHERE fpdid = 301"
                     " AND fttype = 1 ORDER BY date"),
              (Strings{"2024-05-01|500|1|11"}));
    // The base plan stays as it was.
    EXPECT_EQ(Lines("1 = 1"), baseLines);
    EXPECT_EQ(Used(), BaseUsed());
}

}  // namespace
