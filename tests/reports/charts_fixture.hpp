#pragma once

// The real server over a farm of downloaded plans, for the chart endpoints.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "auth/token.hpp"
#include "support/http_client.hpp"
#include "support/ordered_json.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace chartstest {

using Json = nlohmann::ordered_json;

class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!server_) server_ = new testsupport::RunningServer();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static const testsupport::TestDatabase& Db() { return testsupport::SharedDatabase(); }
    static void Exec(const std::string& sql) { Db().Exec(sql); }

    testsupport::HttpResponse Post(const std::string& path, const std::string& body) {
        testsupport::Headers h = {{"Content-Type", "application/json"},
                                  {"token", auth::GenerateToken("ann", "test-secret", std::time(nullptr))}};
        return client_.Request("POST", "/authdata" + path, h, body);
    }
    // The payload of a successful chart answer: {"code", "data", "list", "message"}.
    Json Chart(const std::string& path, const std::string& body) {
        auto r = Post(path, body);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        Json env = Json::parse(r.body, nullptr, false);
        EXPECT_EQ(env["code"], 200) << r.body;
        EXPECT_EQ(env["msg"], "ok") << r.body;
        EXPECT_EQ(env["data"]["code"], 0) << r.body;
        EXPECT_EQ(env["data"]["message"], "ok") << r.body;
        return env["data"];
    }
    static std::string Body(const std::string& status, const std::string& start = "2024-05-01",
                            const std::string& stop = "2024-05-31", const std::string& farm = "\"1\"") {
        return R"({"name":"chart","parammaps":{"status":)" + status + R"(,"startTime":")" + start +
               R"(","stopTime":")" + stop + R"(","pastureid":)" + farm + "}}";
    }

    static std::string Stderr() { return server_->process->Stderr(); }

    static testsupport::RunningServer* server_;
    testsupport::HttpClient client_{static_cast<unsigned short>(server_->Port())};
};
inline testsupport::RunningServer* Server::server_ = nullptr;

// A number of a reply row, whether the database typed it as a number or as
// DECIMAL text; NaN when absent.
inline double Num(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) return std::stod(v.get<std::string>());
    return std::nan("");
}

}  // namespace chartstest
