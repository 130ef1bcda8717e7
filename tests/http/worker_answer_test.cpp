// Answers sent by the worker that ran the request, against the real server:
// the read time-out starts again after each, a handler that runs past it is
// still answered, and an answer larger than the socket takes at once goes out
// whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/json_values.hpp"
#include "support/server_suite.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpClient;
using testsupport::TypeAndToken;

constexpr const char* kPath = "/authdata/GetDataByName";
constexpr std::size_t kLargeText = 6 * 1024 * 1024;

std::string Named(const std::string& name) {
    return R"({"name":")" + name + R"(","offset":0,"pagecount":0,"returntype":"map","parammaps":{}})";
}

class WorkerAnswers : public testsupport::ServerSuite<WorkerAnswers> {
public:
    static void Prepare() {
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES "
            "('quickAnswer', 'SELECT 1 AS a', '', 1),"
            "('slowAnswer', 'SELECT SLEEP(1.5) AS s', '', 1),"
            "('largeAnswer', 'SELECT REPEAT(''x'', " + std::to_string(kLargeText) + ") AS big', '', 1)");
    }
    static testsupport::ProgramDir::Settings Overrides() { return {{"server", {{"ReadTimeout", "1"}}}}; }

protected:
    static nlohmann::json Ask(HttpClient& client, const std::string& name) {
        auto r = client.Request("POST", kPath, TypeAndToken(), Named(name));
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 300);
        auto env = testsupport::ParseJsonOrDiscarded(r.body);
        EXPECT_FALSE(env.is_discarded()) << r.body.substr(0, 300);
        EXPECT_EQ(env.value("code", 0), 200) << r.body.substr(0, 300);
        return env;
    }
};

TEST_F(WorkerAnswers, KeepTheConnectionWhileAskedWithinTheReadTimeout) {
    HttpClient client(Port());
    Ask(client, "quickAnswer");
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(600ms);
        Ask(client, "quickAnswer");
        EXPECT_TRUE(client.ReusedConnection()) << "request " << i;
    }
    std::this_thread::sleep_for(1500ms);
    Ask(client, "quickAnswer");
    EXPECT_FALSE(client.ReusedConnection());  // the idle one was closed
}

TEST_F(WorkerAnswers, AHandlerRunningPastTheReadTimeoutIsAnswered) {
    HttpClient client(Port());
    auto env = Ask(client, "slowAnswer");
    EXPECT_EQ(env["data"]["list"].size(), 1u) << env.dump();
    // The connection goes on, with a read time-out from the answer on.
    std::this_thread::sleep_for(600ms);
    Ask(client, "quickAnswer");
    EXPECT_TRUE(client.ReusedConnection());
}

TEST_F(WorkerAnswers, AnAnswerLargerThanTheSocketTakesGoesOutWhole) {
    HttpClient client(Port());
    // The answers are read at once and looked at after the last request: on a
    // loaded machine, parsing megabytes between requests can outlast the read time-out.
    std::vector<std::string> bodies;
    for (int i = 0; i < 2; ++i) {
        auto r = client.Request("POST", kPath, TypeAndToken(), Named("largeAnswer"));
        EXPECT_EQ(r.status, 200);
        bodies.push_back(std::move(r.body));
    }
    Ask(client, "quickAnswer");
    EXPECT_TRUE(client.ReusedConnection());
    for (const auto& body : bodies) {
        auto env = testsupport::ParseJsonOrDiscarded(body);
        ASSERT_FALSE(env.is_discarded()) << body.substr(0, 300);
        EXPECT_EQ(env.value("code", 0), 200) << body.substr(0, 300);
        std::string big = env["data"]["list"][0].value("big", "");
        EXPECT_EQ(big.size(), kLargeText);
        EXPECT_EQ(big.find_first_not_of('x'), std::string::npos);
    }
}

}  // namespace
