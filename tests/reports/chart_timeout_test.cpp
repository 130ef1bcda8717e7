// A chart statement that passes the report time-out (1 s here) is killed on
// the database before the frame answers its failure, which says the range is
// too long; nothing of it stays in the process list. The statement is held
// up by a table lock of another connection, so it waits whatever the machine.
#include <gtest/gtest.h>

#include <mysql.h>

#include <chrono>
#include <string>
#include <thread>

#include "charts_fixture.hpp"
#include "reports/report_time_limit.hpp"

namespace {

using chartstest::Json;

class ChartTimeout : public chartstest::Server {
protected:
    static void SetUpTestSuite() {
        if (!server_) server_ = new testsupport::RunningServer({{"database", {{"ReportTimeout", "1"}}}});
        Exec("INSERT INTO downloadedplan (id, pastureid, mydate, lpplantype) VALUES (901, 1, '2024-05-02', 0)");
    }

    static long Waiting() {
        MYSQL* m = Db().Connect();
        long n = -1;
        for (int i = 0; i < 50 && n != 0; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // This test's own database only: other test binaries run charts beside it.
            const char* sql = "SELECT COUNT(*) FROM information_schema.PROCESSLIST"
                              " WHERE DB = DATABASE() AND INFO LIKE '%downloadedplan%' AND INFO NOT LIKE '%PROCESSLIST%'";
            if (mysql_query(m, sql) != 0) break;
            MYSQL_RES* res = mysql_store_result(m);
            MYSQL_ROW row = mysql_fetch_row(res);
            n = std::stol(row[0]);
            mysql_free_result(res);
        }
        mysql_close(m);
        return n;
    }
};

TEST_F(ChartTimeout, KilledAndAnsweredAsTooLongARange) {
    MYSQL* lock = Db().Connect();
    ASSERT_EQ(mysql_query(lock, "LOCK TABLES downloadedplan WRITE"), 0) << mysql_error(lock);
    auto r = Post("/chart/accuracyAllQX", Body("\"2\""));
    EXPECT_EQ(r.status, 500) << r.body;
    Json env = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(env["code"], 500) << r.body;
    EXPECT_EQ(env["msg"], "fail") << r.body;
    EXPECT_EQ(env["data"]["Message"], reports::RangeTooLongText()) << r.body;
    EXPECT_EQ(env["data"]["Number"], 1969) << r.body;
    EXPECT_EQ(Waiting(), 0);
    mysql_query(lock, "UNLOCK TABLES");
    mysql_close(lock);
    // The server goes on with a connection of its own.
    EXPECT_EQ(Chart("/chart/accuracyAllQX", Body("\"2\""))["list"]["data1"].dump(), R"(["2024-05"])");
}

}  // namespace
