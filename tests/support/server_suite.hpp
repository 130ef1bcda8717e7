#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/db_values.hpp"
#include "support/http_client.hpp"
#include "support/json_values.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace testsupport {

// Runs `stop` once every test of the binary has run.
void StopAtTheEnd(void (*stop)());
// Everything a server has written under runtime/logs of its program directory so far.
std::string ServerLog(const RunningServer& server);

// The base of a suite that speaks to the real server over the shared test
// database. The first suite of a fixture to run starts its server, the suites
// derived from the fixture share it, and it stops once every test of the binary
// has run (a gtest environment's TearDown, which runs after failures too; the
// server also ends with the binary). A fixture hides (publicly) what it needs of:
//   Prepare()    its tables, rows and statements, once before the server starts;
//   Overrides()  its settings on top of the working defaults;
//   Started()    what it adds to the running server's program directory.
// `Json` is the type the envelope helpers parse into.
template <class Suite, class Json = nlohmann::json>
class ServerSuite : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        if (server_) return;
        if (!prepared_) {
            prepared_ = true;
            StopAtTheEnd([] { server_.reset(); });
            Suite::Prepare();
        }
        server_ = std::make_unique<RunningServer>(Suite::Overrides());
        Suite::Started();
    }

    static void Prepare() {}
    static ProgramDir::Settings Overrides() { return {}; }
    static void Started() {}

protected:
    // The suite's server; a test after a failed start fails instead of crashing.
    static RunningServer& TheServer() {
        if (!server_) throw std::runtime_error("the suite's server is not running");
        return *server_;
    }
    static unsigned short Port() { return static_cast<unsigned short>(TheServer().Port()); }
    static std::string Stdout() { return TheServer().process->Stdout(); }
    static std::string Stderr() { return TheServer().process->Stderr(); }
    static std::string Log() { return ServerLog(TheServer()); }
    static const TestDatabase& Db() { return SharedDatabase(); }

    // A POST on a connection of its own.
    static HttpResponse Post(const std::string& path, const std::string& body,
                             const Headers& headers = TypeAndToken()) {
        HttpClient client(Port());
        return client.Request("POST", path, headers, body);
    }
    // The reply envelope of a POST answered with HTTP `status`.
    static Json Envelope(const std::string& path, const std::string& body, int status = 200,
                         const Headers& headers = TypeAndToken()) {
        auto r = Post(path, body, headers);
        EXPECT_EQ(r.status, status) << r.body;
        Json env = ParseJsonOrDiscarded<Json>(r.body);
        EXPECT_FALSE(env.is_discarded()) << r.body;
        return env;
    }
    // The reply of a POST parsed, whatever its HTTP status.
    static Json Parsed(const std::string& path, const std::string& body, const Headers& headers = TypeAndToken()) {
        return ParseJson<Json>(Post(path, body, headers).body);
    }
    // The payload of a POST answered with HTTP 200, code 200 and `msg`.
    static Json Data(const std::string& path, const std::string& body, const std::string& msg = "ok") {
        Json env = Envelope(path, body);
        EXPECT_EQ(env["code"], 200) << env;
        EXPECT_EQ(env["msg"], msg) << env;
        return env["data"];
    }
    // One column of every row of a query on the shared database.
    static std::vector<std::string> Column(const std::string& sql) { return testsupport::Column(Db(), sql); }
    // The first column of the first row of a query on the shared database ("" for none).
    static std::string Value(const std::string& sql) { return ScalarQuery(Db(), sql); }

private:
    static inline std::unique_ptr<RunningServer> server_;
    static inline bool prepared_ = false;
};

}  // namespace testsupport
