// The upkeep calendar: its key and state rules, and the endpoint on the real server.
#include <gtest/gtest.h>

#include "api/upkeep_calendar.hpp"
#include "support/json.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

// Checks the calendar that GetUpkeepPlan adds to equipment rows. UpkeepKey turns a plan date into
// the column name for its day, and UpkeepState turns the flow value and the dates into a state
// character; both are tested as plain functions through tables of cases. The endpoint tests then
// run a registered query and check how these parts are joined to its rows through the plans and
// their records.
struct KeyCase {
    std::string plantime;
    std::optional<std::string> key;
};
class UpkeepKeys : public ::testing::TestWithParam<KeyCase> {};
TEST_P(UpkeepKeys, DayOfTheMonth) { EXPECT_EQ(api::UpkeepKey(GetParam().plantime), GetParam().key); }
// The leading zero of the day is dropped, so "05" gives m5 while "30" keeps its own zero. A lone
// "0" leaves just "m", and a date without a day gives no key.
INSTANTIATE_TEST_SUITE_P(Cases, UpkeepKeys,
                         ::testing::Values(KeyCase{"2024-03-05", "m5"}, KeyCase{"2024-03-15", "m15"},
                                           KeyCase{"2024-03-30", "m30"}, KeyCase{"2024-03-0", "m"},
                                           KeyCase{"2024-03-", std::nullopt}, KeyCase{"", std::nullopt}));

struct StateCase {
    std::string flow;
    std::string plantime;
    char state;
};
class UpkeepStates : public ::testing::TestWithParam<StateCase> {};
TEST_P(UpkeepStates, ComparedAsTexts) {
    EXPECT_EQ(api::UpkeepState(GetParam().flow, GetParam().plantime, "2024-03-10"), GetParam().state);
}
// Flow 2 or 3 gives '1' whatever the date. Otherwise a date before 2024-03-10 gives '2', and that
// day or a later one '0'. Flow "10" is not treated like 2 or more: as a text it sorts before "2".
INSTANTIATE_TEST_SUITE_P(Cases, UpkeepStates,
                         ::testing::Values(StateCase{"", "2024-03-05", '2'}, StateCase{"0", "2024-03-05", '2'},
                                           StateCase{"1", "2024-03-05", '2'}, StateCase{"1", "2024-03-10", '0'},
                                           StateCase{"0", "2024-04-01", '0'}, StateCase{"2", "2024-03-05", '1'},
                                           StateCase{"3", "2030-01-01", '1'}, StateCase{"10", "2024-03-05", '2'}));

class UpkeepEndpoint : public testsupport::ServerSuite<UpkeepEndpoint> {
public:
    static void Prepare() {
        // The dates lie in 2099 so that open records count as not yet due against the real current
        // day.
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE equipment (id BIGINT NULL, eqname VARCHAR(20));"
            "INSERT INTO equipment VALUES (1, 'mixer'), (2, 'loader'), (NULL, 'nameless');"
            "INSERT INTO seviceplan (id, eqId, `month`, upkeepName) VALUES (10, 1, '2099-03', 'oil'),"
            "(11, 1, '2099-03', 'belt'), (12, 2, '2099-04', 'other month'), (13, NULL, '2099-03', 'no eq');"
            "INSERT INTO bigupkeep (id, seviceplanId, plantime, flowCompeleted, pushbackId) VALUES "
            "(100, 10, '2099-03-05', 0, 7), (101, 10, '2099-03-15', 2, 8), (102, 11, '2099-03-05', 1, 9);"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('equipment_q', 'SELECT id, eqname FROM equipment WHERE eqname <> ? ORDER BY eqname', 'skip', 1);");
    }

protected:
    static testsupport::HttpResponse Plan(const std::string& body) {
        return Post("/authdata/GetUpkeepPlan", body, testsupport::TokenOnly());
    }
};

TEST_F(UpkeepEndpoint, AddsTheMonthsCalendarToEveryRowWithAnId) {
    auto r = Plan(R"({"name":"equipment_q","month":"2099-03","parammaps":{"skip":"x"}})");
    json list = json::parse(r.body)["data"]["list"];
    ASSERT_EQ(list.size(), 3u) << r.body;
    // loader, mixer, nameless
    EXPECT_FALSE(list[0].contains("m5"));  // a plan of another month
    // The parts are upkeepName, plan id, state, record id and pushbackId. Records 100 (oil) and
    // 102 (belt) both fall on the 5th, and 102 replaces 100.
    EXPECT_EQ(list[1]["m5"], "belt#11#0#102#9");  // the later record of the same day wins, across plans
    EXPECT_EQ(list[1]["m15"], "oil#10#1#101#8");
    // The one member is eqname: the NULL id itself is left out of the row, and plan 13 with its
    // NULL eqId is not matched to it.
    EXPECT_EQ(list[2].size(), 1u);  // a NULL id gets no calendar
}

TEST_F(UpkeepEndpoint, SpreadsheetAndUnknownStatement) {
    auto r = Plan(R"({"name":"equipment_q","month":"2099-03","returntype":"xlsx","params":["x"]})");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Disposition"), "attachment; filename=Workbook.xlsx");
    // An xlsx workbook is a zip archive, and those begin with "PK".
    EXPECT_EQ(r.body.substr(0, 2), "PK");
    EXPECT_EQ(Plan(R"({"name":"nope","month":"2099-03"})").body, R"({"code":200,"data":null,"msg":"ok"})");
}

}  // namespace
