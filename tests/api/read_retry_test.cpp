// A connection lost under a generic read (a writer failover, as a killed
// connection shows it) runs the read once more; under a write it is answered
// as a failure and nothing is written.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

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

}  // namespace
