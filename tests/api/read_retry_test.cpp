// A connection lost under a generic read (a writer failover, as a killed
// connection shows it) runs the read once more; under a write it is answered
// as a failure and nothing is written. A statement that may have committed by
// itself never runs twice.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/cutting_proxy.hpp"
#include "support/server_suite.hpp"

namespace {

using nlohmann::json;

class ReadRetry : public testsupport::ServerSuite<ReadRetry> {
public:
    static void Prepare() {
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE retry_t (k VARCHAR(20) PRIMARY KEY, s INT);"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('retry_read', 'SELECT SLEEP(2) AS s, ? AS k', 'k', 1),"
            "('retry_write', 'INSERT INTO retry_t (k, s) SELECT ?, SLEEP(2)', 'k', 1);");
    }

protected:
    // Kills the server's connection once it runs `marker`; false when it never did.
    static bool KillWhenRunning(const std::string& marker) {
        for (int i = 0; i < 200; ++i) {
            const std::string id = Value("SELECT MAX(id) FROM information_schema.processlist WHERE info LIKE '%" +
                                         marker + "%' AND info NOT LIKE '%processlist%'");
            if (!id.empty() && id != "NULL") {
                testsupport::SharedDatabase().Exec("KILL CONNECTION " + id);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

struct RetryCase {
    std::string name;
    std::string path;
    std::string marker;
    bool answered;  // the request still succeeds
};

class ReadRetryCases : public ReadRetry, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(ReadRetryCases, ALostConnection) {
    const RetryCase& c = GetParam();
    auto reply = std::async(std::launch::async, [&] {
        return Post(c.path, R"({"name":")" + c.name + R"(","parammaps":{"k":")" + c.name + R"("}})");
    });
    ASSERT_TRUE(KillWhenRunning(c.marker));
    json r = json::parse(reply.get().body);
    if (c.answered) {
        EXPECT_EQ(r["code"], 200) << r.dump();
        EXPECT_EQ(r["data"]["list"][0]["k"], c.name) << r.dump();
    } else {
        EXPECT_NE(r.dump().find("\"fail\""), std::string::npos) << r.dump();
        EXPECT_EQ(Value("SELECT COUNT(*) FROM retry_t WHERE k = '" + c.name + "'"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(Statements, ReadRetryCases,
                         ::testing::Values(RetryCase{"retry_read", "/authdata/GetDataByName", "SLEEP(2) AS s", true},
                                           RetryCase{"retry_write", "/authdata/PostDataByName", "retry_t (k, s)",
                                                     false}),
                         [](const auto& info) { return info.param.name; });

// The database answers, then the connection goes before the server reads the
// answer: a statement whose stored function inserts, and plain reads, with the
// statement cache on (a cached one-page read runs alone in autocommit mode)
// and off (inside the request's transaction, which the loss rolls back).
struct CutCase {
    std::string name;  // of the named statement
    std::string sql;
    std::string cache;  // CacheApiSql
    bool answered;      // "ok" after all
    std::string rows;   // rows written
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class AnsweredThenCut : public ::testing::TestWithParam<CutCase> {
public:
    static void SetUpTestSuite() {
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE cut_rows (id INT AUTO_INCREMENT PRIMARY KEY, k VARCHAR(20));"
            "CREATE FUNCTION add_cut_row(k VARCHAR(20)) RETURNS INT MODIFIES SQL DATA"
            " BEGIN INSERT INTO cut_rows (k) VALUES (k); RETURN LAST_INSERT_ID(); END");
    }
};

TEST_P(AnsweredThenCut, NeverWritesTwice) {
    const CutCase& c = GetParam();
    const testsupport::TestDatabase& db = testsupport::SharedDatabase();
    db.Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('" + c.name + "', \"" + c.sql +
            "\", '', 1)");
    testsupport::CuttingProxy proxy(db.server().host, db.server().port);
    proxy.CutOnce("AS cut_mark");
    testsupport::RunningServer server({{"database", {{"Host", proxy.HostSetting()}, {"CacheApiSql", c.cache}}}});
    testsupport::HttpClient client(server.Port());
    auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(),
                            R"({"name":")" + c.name + R"("})");
    EXPECT_TRUE(proxy.Cut());
    json env = json::parse(r.body);
    EXPECT_EQ(env["msg"], c.answered ? "ok" : "fail") << r.body;
    EXPECT_EQ(testsupport::ScalarQuery(db, "SELECT COUNT(*) FROM cut_rows WHERE k = '" + c.name + "'"), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, AnsweredThenCut,
    ::testing::Values(
        CutCase{"cut_insert_alone", "SELECT add_cut_row('cut_insert_alone') AS cut_mark", "1", false, "0"},
        CutCase{"cut_insert_in_tx", "SELECT add_cut_row('cut_insert_in_tx') AS cut_mark", "0", false, "0"},
        // A read in autocommit mode looks no different on the wire: it is not run again either.
        CutCase{"cut_read_alone", "SELECT 2 AS cut_mark", "1", false, "0"},
        CutCase{"cut_read_in_tx", "SELECT 2 AS cut_mark", "0", true, "0"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
