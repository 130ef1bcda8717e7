// Every chart statement, kept prepared on one connection, asked as a user
// does: a month, then a year, then a month again. A plan
// made for the first range must not follow the statement to the next one:
// each run does about the work of the same range on a connection of its own.
// Work is counted in the database's handler calls, not in seconds, so the
// test does not depend on the machine's load.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "all_charts.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "scale_farm.hpp"

namespace {

struct Range {
    const char* start;
    const char* stop;
};
// A month, and the year. The farm has 330 days of 2023: below about 300 the
// database plans a long range the same way after a short one.
constexpr Range kShort{"2023-03-01", "2023-03-31"};
constexpr Range kLong{"2023-01-01", "2023-12-31"};

// (chart); in month grouping, as a year is asked for.
class RangeSwitch : public ::testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::TestDatabase("rswitch");
        reportstest::LoadScaleFarm(*db_, 330);
    }
    static void TearDownTestSuite() { delete db_; }

    // The handler calls of one run of the chart over `r` on `session`, as the
    // endpoint runs it; a run stopped at the time-out counts as endless.
    static double Work(db::Session& session, size_t chart, const char* status, Range r) {
        reports::ChartQuery q =
            reports::BuildChartQuery(*reportstest::kAllCharts[chart], {"n", status, r.start, r.stop, "1"});
        session.SetStatementTimeout(std::chrono::seconds(20));
        double before = HandlerCalls(session);
        try {
            session.Query(reports::ExecutedText(q), db::Params(q.values.begin(), q.values.end()));
        } catch (const std::exception& err) {
            ADD_FAILURE() << err.what();
            return 1e18;
        }
        return HandlerCalls(session) - before;
    }

    static double HandlerCalls(db::Session& session) {
        db::RowSet rows = session.Query(
            "SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS WHERE VARIABLE_NAME LIKE 'HANDLER%'");
        return rows.at(0, 0).As<double>(0.0);
    }

    // The work of `r` prepared afresh: a connection that never ran the chart.
    static double Fresh(size_t chart, const char* status, Range r) {
        db::Engine engine(db_->Settings());
        db::Session session(engine);
        return Work(session, chart, status, r);
    }

    static testsupport::TestDatabase* db_;
};
testsupport::TestDatabase* RangeSwitch::db_ = nullptr;

TEST_P(RangeSwitch, EachRunCostsItsOwnRange) {
    size_t chart = GetParam();
    const char* status = "2";
    double shortBest = Fresh(chart, status, kShort);
    double longBest = Fresh(chart, status, kLong);

    db::Engine engine(db_->Settings());
    db::Session session(engine);
    int run = 0;
    for (Range r : {kShort, kLong, kShort}) {
        ++run;
        double best = r.start == kShort.start ? shortBest : longBest;
        double work = Work(session, chart, status, r);
        // A few times the fresh run's work, and a floor for the status query's own calls.
        EXPECT_LE(work, 3 * best + 2000) << "run " << run << " (" << r.start << " to " << r.stop
                                         << ") after a run over another range; fresh: " << best;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChart, RangeSwitch, ::testing::Range<size_t>(0, reportstest::kAllCharts.size()));

}  // namespace
