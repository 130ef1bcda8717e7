// Every chart statement is accepted under the strictest SQL modes, in every grouping.
#include <gtest/gtest.h>

#include <string>

#include "all_charts.hpp"
#include "db/engine.hpp"
#include "db/session.hpp"
#include "support/test_db.hpp"

namespace {

// Seeds a database of its own with one linked row per table for farm 1, opens a session on it
// through db::Engine, tightens that session's SQL mode and then runs the statement BuildChartQuery
// gives for each chart and each status. With a single seeded row in each table, one result row is
// expected whatever the grouping.
TEST(ChartSqlMode, FullGroupByStrictAnsiQuotes) {
    testsupport::TestDatabase tdb("rmode");
    tdb.Exec("INSERT INTO downloadedplan (id, pastureid, mydate, templetname, projname, lweight, iweight)"
             " VALUES (1, 1, '2024-05-02', 'T', 'P', 10, 12);"
             "INSERT INTO downloadplandtl1_exec (id, pid, pastureid, fname, lweight, actualweightminus, buttontype)"
             " VALUES (1, 1, 1, 'corn', 10, 12, 1);"
             "INSERT INTO downloadplandtl2 (pid, pastureid, fbarid, fname, date, intime, lweight, actualweightminus)"
             " VALUES (1, 1, 9, 'P1', '2024-05-02', '2024-05-02 08:00:00', 10, 12);"
             "INSERT INTO feedpdate (id, pastureid, date, barid, barname, ftid, ftname, ccount)"
             " VALUES (1, 1, '2024-05-02', 9, 'P1', 0, 'T', 10);"
             "INSERT INTO barmilk (pastureid, barid, productdate, product, cowsum, bigcowclass, cowclass)"
             " VALUES (1, 9, '2024-05-01', 30, 10, '泌乳牛', 'A')");
    db::ConnectSettings cs;
    cs.host = tdb.server().host;
    cs.port = tdb.server().port;
    cs.user = tdb.server().user;
    cs.password = tdb.server().password;
    cs.database = tdb.name();
    db::Engine engine(cs);
    db::Session session(engine);
    // SET SESSION reaches just the connection it runs on, so the charts below must use this same
    // session. Under ANSI_QUOTES a double-quoted text is an identifier, so a literal written that
    // way fails.
    session.Run("SET SESSION sql_mode = 'ONLY_FULL_GROUP_BY,STRICT_ALL_TABLES,ANSI_QUOTES,NO_ZERO_DATE,"
                "ERROR_FOR_DIVISION_BY_ZERO'");
    for (const reports::Chart* chart : reportstest::kAllCharts) {
        for (const char* status : {"0", "1", "2"}) {
            reports::ChartQuery q = reports::BuildChartQuery(*chart, {"n", status, "2024-05-01", "2024-05-31", "1"});
            db::Params params(q.values.begin(), q.values.end());
            try {
                EXPECT_EQ(session.Query(q.sql, params).size(), 1u) << q.sql;
            } catch (const std::exception& err) {
                // Turning the exception into a failure names the rejected statement and lets the
                // remaining charts and statuses run.
                ADD_FAILURE() << err.what() << "\n" << q.sql;
            }
        }
    }
}

}  // namespace
