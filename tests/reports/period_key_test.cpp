// The period key of the charts and the statement the frame makes of a chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "all_charts.hpp"
#include "reports/chart_frame.hpp"
#include "reports/period_key.hpp"
#include "support/json.hpp"

namespace {

using reports::Grouping;

// Checks how a chart's SQL text and bound values come about. The status selects a grouping by day,
// week or month, the grouping and the weekday of the start date form the period key, and
// BuildChartQuery puts that key at the markers and lines up the values with the placeholders. The
// last test covers the object made from a database error.
struct OffsetCase {
    const char* startTime;
    int offset;
};

// The quotes make an empty text or a leading blank visible in failure messages.
void PrintTo(const OffsetCase& c, std::ostream* os) { *os << '"' << c.startTime << '"'; }

class WeekOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(WeekOffset, FromTheWeekday) { EXPECT_EQ(reports::WeekDayOffset(GetParam().startTime), GetParam().offset); }

// The offset is the number of days since Monday, from 0 to 6.
INSTANTIATE_TEST_SUITE_P(Days, WeekOffset,
                         ::testing::Values(OffsetCase{"2024-05-06", 0},  // Monday
                                           OffsetCase{"2024-05-07", 1}, OffsetCase{"2024-05-08", 2},
                                           OffsetCase{"2024-05-09", 3}, OffsetCase{"2024-05-10", 4},
                                           OffsetCase{"2024-05-11", 5},
                                           OffsetCase{"2024-05-12", 6},  // Sunday
                                           OffsetCase{"2024-02-29", 3}, OffsetCase{"1999-12-31", 4}));

// Any text but a real date written as YYYY-MM-DD gives 0, the same answer as a Monday, so a caller
// can't tell the two apart. An added time of day is enough for that, and so is 2023-02-29, as 2023
// is no leap year.
INSTANTIATE_TEST_SUITE_P(NotTheLayout, WeekOffset,
                         ::testing::Values(OffsetCase{"2024-05-08 10:00:00", 0}, OffsetCase{"2024-05-08T00:00", 0},
                                           OffsetCase{"2024-5-08", 0}, OffsetCase{"2024-05-8", 0},
                                           OffsetCase{"24-05-08", 0}, OffsetCase{"2024/05/08", 0},
                                           OffsetCase{"2024-02-30", 0}, OffsetCase{"2023-02-29", 0},
                                           OffsetCase{"2024-13-01", 0}, OffsetCase{"2024-00-10", 0},
                                           OffsetCase{"+024-05-08", 0}, OffsetCase{" 2024-05-08", 0},
                                           OffsetCase{"", 0}));

struct GroupingCase {
    const char* status;
    Grouping grouping;
};

void PrintTo(const GroupingCase& c, std::ostream* os) { *os << '"' << c.status << '"'; }

class Groupings : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(Groupings, OfStatus) { EXPECT_EQ(reports::GroupingOf(GetParam().status), GetParam().grouping); }

// The status is compared as a whole text: 01 and a 1 after a blank are not weeks, and everything
// but 0 and 1 means months.
INSTANTIATE_TEST_SUITE_P(Status, Groupings,
                         ::testing::Values(GroupingCase{"0", Grouping::Day}, GroupingCase{"1", Grouping::Week},
                                           GroupingCase{"01", Grouping::Month}, GroupingCase{"2", Grouping::Month},
                                           GroupingCase{" 1", Grouping::Month}, GroupingCase{"", Grouping::Month}));

// The offset matters for weeks alone. With a start on a Sunday, offset 6, the first day gives (0 +
// 6) / 7 + 1, floored to 1, and the next day 7 / 7 + 1 = 2, so week numbers change on Mondays.
TEST(PeriodKey, Expressions) {
    EXPECT_EQ(reports::PeriodKey(Grouping::Day, "dp.mydate", 3), "DATE_FORMAT(dp.mydate, '%Y-%m-%d')");
    EXPECT_EQ(reports::PeriodKey(Grouping::Month, "dp.mydate", 3), "DATE_FORMAT(dp.mydate, '%Y-%m')");
    EXPECT_EQ(reports::PeriodKey(Grouping::Week, "f.date", 6),
              "CAST(FLOOR((DATEDIFF(f.date, ?) + 6) / 7 + 1) AS SIGNED)");
}

// Follows the order of the SQL text below, with a Period entry where a marker stands.
constexpr reports::Bind kNested[] = {reports::Bind::PastureId, reports::Bind::Period, reports::Bind::StartTime,
                                     reports::Bind::Period, reports::Bind::StopTime};

TEST(ChartQuery, PeriodKeyAtEachPlaceAndBoundInWeeksOnly) {
    reports::Chart chart{"SELECT ? {period} ? {period} ?", "c", kNested, nullptr};
    reports::ChartRequest rq{"n", "1", "2024-05-08", "2024-05-31", "7"};
    reports::ChartQuery week = reports::BuildChartQuery(chart, rq);
    // 2024-05-08 is a Wednesday, hence the offset 2.
    std::string key = "CAST(FLOOR((DATEDIFF(c, ?) + 2) / 7 + 1) AS SIGNED)";
    EXPECT_EQ(week.sql, "SELECT ? " + key + " ? " + key + " ?");
    // In weeks the key has a placeholder of its own, so each Period entry binds the start date:
    // the three equal dates are key, StartTime, key.
    EXPECT_EQ(week.values, (std::vector<std::string>{"7", "2024-05-08", "2024-05-08", "2024-05-08", "2024-05-31"}));

    rq.status = "0";
    reports::ChartQuery day = reports::BuildChartQuery(chart, rq);
    EXPECT_EQ(day.sql, "SELECT ? DATE_FORMAT(c, '%Y-%m-%d') ? DATE_FORMAT(c, '%Y-%m-%d') ?");
    // The day key has no placeholder, so its Period entries must bind nothing, or the later values
    // would shift.
    EXPECT_EQ(day.values, (std::vector<std::string>{"7", "2024-05-08", "2024-05-31"}));
}

// Every chart binds one value per placeholder of its final text.
TEST(ChartQuery, EveryChartBindsEachPlaceholder) {
    // A chart is covered once it is listed in kAllCharts. The check counts every question mark,
    // including one inside a quoted SQL text, which would make it fail.
    for (const reports::Chart* chart : reportstest::kAllCharts) {
        for (const char* status : {"0", "1", "2"}) {
            reports::ChartQuery q = reports::BuildChartQuery(*chart, {"n", status, "2024-05-01", "2024-05-31", "1"});
            EXPECT_EQ(static_cast<size_t>(std::count(q.sql.begin(), q.sql.end(), '?')), q.values.size())
                << q.sql;
            EXPECT_EQ(q.sql.find(reports::kPeriodMarker), std::string::npos) << q.sql;
        }
    }
}

// The head is cut off when the text has one, because the number is already given in Number. Texts
// without it, such as a lost connection or a message with number 0, pass unchanged.
TEST(ErrorObject, ServerErrorWithoutItsHead) {
    EXPECT_EQ(reports::ErrorObject(1146, "Error 1146: Table 't.x' doesn't exist").dump(),
              R"({"Message":"Table 't.x' doesn't exist","Number":1146})");
    EXPECT_EQ(reports::ErrorObject(2013, "Lost connection to server during query").dump(),
              R"({"Message":"Lost connection to server during query","Number":2013})");
    EXPECT_EQ(reports::ErrorObject(0, "database engine is not set up").dump(),
              R"({"Message":"database engine is not set up","Number":0})");
}

}  // namespace
