// Every chart, report and builder statement runs again and again on one
// connection (its prepared statement kept and executed anew) with the same
// rows each time, in every grouping, over a range with plans and one without.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "all_charts.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "db/text_rows.hpp"
#include "reports/chart_definition.hpp"
#include "reports/chart_statement.hpp"
#include "reports/summary_statements.hpp"
#include "scale_farm.hpp"
#include "support/ordered_json.hpp"

namespace {

// Each test suite built on this fixture gets its own run of the set-up, so the plain tests and the
// chart tests load the farm separately and the two static pointers are reused between them. A test
// hands its statement and values to ThreeRuns, which compares the runs with each other and returns
// the first run's rows for the test's own check.
class Reexecution : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::TestDatabase("rrexec");
        reportstest::LoadScaleFarm(*db_, 10);
        engine_ = new db::Engine(db_->Settings());
    }
    static void TearDownTestSuite() {
        // The engine goes before the database whose settings it was built from, the reverse of the
        // set-up.
        delete engine_;
        delete db_;
    }

    // The rows of three runs on one session; each run's rows must be the first's.
    static std::string ThreeRuns(const std::string& sql, const db::Params& params) {
        // Opened outside the loop so that the three runs share it. With a session for each run
        // nothing would hold them to one connection.
        db::Session session(*engine_);
        std::string first;
        for (int run = 0; run < 3; ++run) {
            std::string rows;
            try {
                db::AppendTextRowMaps(rows, session.Query(sql, params));
            } catch (const std::exception& err) {
                ADD_FAILURE() << "run " << run + 1 << ": " << err.what() << "\n" << sql;
                // A failure in the first run returns an empty text, which differs from "[]" and so
                // passes the caller's check for rows. The failure recorded above is what makes the
                // test fail.
                return first;
            }
            if (run == 0) {
                first = rows;
            } else {
                EXPECT_EQ(rows, first) << "run " << run + 1 << "\n" << sql;
            }
        }
        return first;
    }

    static testsupport::TestDatabase* db_;
    static db::Engine* engine_;
};
testsupport::TestDatabase* Reexecution::db_ = nullptr;
db::Engine* Reexecution::engine_ = nullptr;

// (chart, status, range with plans)
class ChartReexecution : public Reexecution,
                         public ::testing::WithParamInterface<std::tuple<size_t, const char*, bool>> {};

// The range with plans must give rows as well as the same rows. For the other range an empty
// result is accepted, as long as it repeats.
TEST_P(ChartReexecution, SameRowsEveryRun) {
    auto [chart, status, withPlans] = GetParam();
    reports::ChartRequest in{"n", status, withPlans ? "2023-01-02" : "2024-01-01",
                             withPlans ? "2023-01-09" : "2024-01-31", "1"};
    reports::ChartQuery q = reports::BuildChartQuery(*reportstest::kAllCharts[chart], in);
    std::string rows = ThreeRuns(q.sql, db::Params(q.values.begin(), q.values.end()));
    if (withPlans) {
        EXPECT_NE(rows, "[]") << q.sql;
    }
}

// The charts are passed by their place in the list, with the end of the range excluded. Three
// statuses and two ranges make six cases for each chart.
INSTANTIATE_TEST_SUITE_P(EveryChart, ChartReexecution,
                         ::testing::Combine(::testing::Range<size_t>(0, reportstest::kAllCharts.size()),
                                            ::testing::Values("0", "1", "2"), ::testing::Bool()));

TEST_F(Reexecution, BuilderStatement) {
    nlohmann::ordered_json def = nlohmann::ordered_json::parse(
        R"({"selectedDimension":[{"Column":"mydate"}],"selectedCalcul":[{"calculFunc":"sum","Column":"lweight"}],
            "dataSrc":"downloadedplan","filters":[{"filterOperator":">","filteCol":"iweight","value":{"value1":"3900"}}],
            "orderByStrs":[],"limit":100})");
    // The catalogue names the table and the columns the definition may use. The definition's three
    // columns, mydate, lweight and iweight, have to be listed here.
    reports::Catalogue catalogue{"downloadedplan", {"pastureid", "mydate", "lweight", "iweight"}};
    reports::ChartStatement st = reports::BuildStatement(reports::ReadDefinition(def), catalogue, "1");
    EXPECT_NE(ThreeRuns(st.sql, st.values), "[]");
}

TEST_F(Reexecution, ProcessAnalysisStatement) {
    std::string sql = reports::ProcessAnalysisSql(
        "SELECT d.tmrtname, d.intime, e.fname, e.actualweightminus FROM downloadedplan d"
        " JOIN downloadplandtl1_exec e ON e.pastureid = d.pastureid AND e.pid = d.id"
        " WHERE d.mydate BETWEEN ? AND ? AND d.pastureid = ?",
        2);
    // The values follow the order of the placeholders: two dates and the farm for the statement's
    // own three, then one name for each of the two that ProcessAnalysisSql adds for the count of
    // 2.
    EXPECT_NE(ThreeRuns(sql, db::Params{std::string("2023-01-02"), std::string("2023-01-03"), std::string("1"), std::string("TMR1"), std::string("TMR2")}), "[]");
}

}  // namespace
